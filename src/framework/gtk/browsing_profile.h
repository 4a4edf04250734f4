// The one browsing profile every window shares: a web context whose website data lives in
// $XDG_DATA_HOME/<identifier> (cache in $XDG_CACHE_HOME/<identifier>), with the app's own
// "velka" scheme registered on it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "framework/context.h"
#include "framework/result.h"

namespace velka::gtk {

class BrowsingProfile {
 public:
  // Creates the data and cache folders (with parents) and the web context; fails with the file
  // system's error when a folder cannot be made.
  static Result<std::unique_ptr<BrowsingProfile>> open(const Context& context);
  ~BrowsingProfile();
  BrowsingProfile(const BrowsingProfile&) = delete;
  BrowsingProfile& operator=(const BrowsingProfile&) = delete;

  WebKitWebContext* web_context() const { return web_context_; }
  WebKitWebsiteDataManager* data_manager() const { return data_manager_; }
  const std::string& data_dir() const { return data_dir_; }

 private:
  BrowsingProfile() = default;

  std::string data_dir_;
  std::string cache_dir_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
};

}  // namespace velka::gtk

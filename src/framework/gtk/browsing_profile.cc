/*
 * Sets up the web context and its storage on disk, and releases both at the end.
 * BrowsingProfile::open makes the data and cache folders, builds the data manager on them, builds
 * the context on the manager, and then adds cookie storage and the app's scheme. A folder that
 * cannot be made stops it before any web object exists.
 */
#include "framework/gtk/browsing_profile.h"

#include <cerrno>

#include <glib/gstdio.h>

#include "framework/gtk/app_scheme.h"

namespace velka::gtk {

namespace {

Result<std::string> make_folder(const char* base, std::string_view identifier) {
  // The identifier must be a single folder name, so that the data stays directly below the base:
  // "my.app" passes, while "", ".." and "a/b" are refused.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return fail("the application identifier \"" + std::string(identifier) +
                "\" cannot name a webview data folder");
  }
  gchar* joined = g_build_filename(base, std::string(identifier).c_str(), nullptr);
  std::string path(joined);
  g_free(joined);
  // New folders are open to their owner alone, and a folder that already exists counts as success.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    // errno is saved at once, because building the message may change it.
    int err = errno;
    return fail("failed to create the webview data folder " + path + ": " + g_strerror(err));
  }
  return path;
}

}  // namespace

Result<std::unique_ptr<BrowsingProfile>> BrowsingProfile::open(const Context& context) {
  auto data_dir = make_folder(g_get_user_data_dir(), context.identifier());
  if (!data_dir) return std::unexpected(data_dir.error());
  auto cache_dir = make_folder(g_get_user_cache_dir(), context.identifier());
  if (!cache_dir) return std::unexpected(cache_dir.error());

  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<BrowsingProfile> profile(new BrowsingProfile());
  profile->data_dir_ = std::move(*data_dir);
  profile->cache_dir_ = std::move(*cache_dir);
  profile->data_manager_ = webkit_website_data_manager_new(
      "base-data-directory", profile->data_dir_.c_str(),
      "base-cache-directory", profile->cache_dir_.c_str(), nullptr);
  profile->web_context_ = webkit_web_context_new_with_website_data_manager(profile->data_manager_);

  // Cookies are kept in memory unless given a file; the profile is meant to outlive the process.
  gchar* cookies = g_build_filename(profile->data_dir_.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(profile->data_manager_), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);

  // Registered before the profile is handed out, so the first page load already finds the scheme.
  // The context's assets must outlive the web context.
  register_app_scheme(profile->web_context_, context.assets());
  return profile;
}

// The web context goes first, then the data manager it was built on.
BrowsingProfile::~BrowsingProfile() {
  if (web_context_) g_object_unref(web_context_);
  if (data_manager_) g_object_unref(data_manager_);
}

}  // namespace velka::gtk

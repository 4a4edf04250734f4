#include "signin/http_client.h"

#include <curl/curl.h>

#include <algorithm>

namespace signin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != ':' && c != ';';
  });
}

// The options a client's config adds to a handle.
bool apply_config(CURL* easy, const HttpClientConfig& config) {
  const long connect_ms = static_cast<long>(config.connect_timeout.count());
  if (connect_ms > 0 && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) != CURLE_OK) return false;
  if (config.user_agent.empty()) return true;
  return curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent.c_str()) == CURLE_OK;
}

}  // namespace

HttpClientConfig signin_client_config() {
  return {milliseconds(4000), milliseconds(8000), milliseconds(8000), "PilmoDesktop-Signin/0.1.0"};
}

HttpClientConfig default_client_config() {
  return {milliseconds(0), milliseconds(30000), milliseconds(30000), ""};
}

bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

// One request on its own libcurl handles, driven by our own loop so that the head and the body
// each get their own deadline.
class HttpTransfer {
 public:
  enum class Outcome { HeadArrived, Finished, Failed, TimedOut };

  explicit HttpTransfer(const HttpClientConfig& config)
      : config_(config), multi_(curl_multi_init()), easy_(curl_easy_init()) {}
  ~HttpTransfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  bool start(const HttpRequest& request) {
    if (!multi_ || !easy_) return false;
    body_out_ = request.body;
    for (const auto& header : request.headers) {
      // "Name:" would make libcurl drop the header; "Name;" sends it empty.
      std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      curl_slist* more = curl_slist_append(headers_, line.c_str());
      if (!more) return false;
      headers_ = more;
    }
    // No "Expect: 100-continue" round trip for longer bodies.
    curl_slist* more = curl_slist_append(headers_, "Expect:");
    if (!more) return false;
    headers_ = more;

    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_POST, 1L) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_out_.data()) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(body_out_.size())) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body) == CURLE_OK &&
              curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
              // A proxy's answer to CONNECT is not the reply head.
              curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
              apply_config(easy_, config_);
    if (!ok) return false;
    added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    return added_;
  }

  // Runs the transfer until the head has arrived (when `until_head`), it ends, or `deadline`.
  Outcome drive(Clock::time_point deadline, bool until_head) {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return Outcome::Failed;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (until_head && head_arrived_) return Outcome::HeadArrived;
      if (finished_) return result_ == CURLE_OK && !write_failed_ ? Outcome::Finished : Outcome::Failed;
      auto now = Clock::now();
      if (now >= deadline) return Outcome::TimedOut;
      auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
      int wait = static_cast<int>(std::min<long long>(left, 1000));
      if (curl_multi_poll(multi_, nullptr, 0, wait, nullptr) != CURLM_OK) return Outcome::Failed;
    }
  }

  const HttpClientConfig& config() const { return config_; }
  long status() const { return status_; }
  // The head announces a body longer than the limit.
  bool announced_too_long() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return false;
    return length > static_cast<curl_off_t>(kMaxReplyBody);
  }
  std::string take_body() { return std::move(body_in_); }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<HttpTransfer*>(user);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) {  // not an interim 1xx head
        self->status_ = code;
        self->head_arrived_ = true;
      }
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<HttpTransfer*>(user);
    if (size * count > kMaxReplyBody - self->body_in_.size()) {
      self->write_failed_ = true;
      return 0;  // past the limit: the transfer ends here and the connection is closed
    }
    try {
      self->body_in_.append(data, size * count);
    } catch (...) {
      self->write_failed_ = true;
      return 0;  // ends the transfer with a write error
    }
    return size * count;
  }

  HttpClientConfig config_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  std::string body_out_;
  std::string body_in_;
  long status_ = 0;
  bool head_arrived_ = false;
  bool finished_ = false;
  bool write_failed_ = false;
  CURLcode result_ = CURLE_OK;
};

HttpReply::HttpReply(long status, std::unique_ptr<HttpTransfer> transfer)
    : status_(status), transfer_(std::move(transfer)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

std::expected<std::string, BodyFailure> HttpReply::read_body() {
  if (!transfer_) return std::unexpected(BodyFailure{});
  auto transfer = std::move(transfer_);
  if (transfer->announced_too_long()) return std::unexpected(BodyFailure{});
  auto deadline = Clock::now() + transfer->config().body_timeout;
  if (transfer->drive(deadline, false) != HttpTransfer::Outcome::Finished) {
    return std::unexpected(BodyFailure{});
  }
  return transfer->take_body();
}

std::optional<HttpClient> HttpClient::build(HttpClientConfig config) {
  if (!curl_ready()) return std::nullopt;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return std::nullopt;
  CURL* probe = curl_easy_init();
  if (!probe) return std::nullopt;
  const bool ok = apply_config(probe, config);
  curl_easy_cleanup(probe);
  if (!ok) return std::nullopt;
  return HttpClient(std::move(config), true);
}

HttpClient HttpClient::unusable() { return HttpClient(default_client_config(), false); }

std::expected<HttpReply, SendFailure> HttpClient::send(const HttpRequest& request) const {
  if (!usable_) return std::unexpected(SendFailure{});
  for (const auto& header : request.headers) {
    if (!is_header_name(header.name) || !is_header_value(header.value)) {
      return std::unexpected(SendFailure{});
    }
  }
  auto deadline = Clock::now() + config_.head_timeout;
  auto transfer = std::make_unique<HttpTransfer>(config_);
  if (!transfer->start(request)) return std::unexpected(SendFailure{});
  if (transfer->drive(deadline, true) != HttpTransfer::Outcome::HeadArrived) {
    return std::unexpected(SendFailure{});
  }
  long status = transfer->status();
  return HttpReply(status, std::move(transfer));
}

HttpClient make_http_client() {
  if (auto client = HttpClient::build(signin_client_config())) return std::move(*client);
  if (auto client = HttpClient::build(default_client_config())) return std::move(*client);
  return HttpClient::unusable();
}

}  // namespace signin

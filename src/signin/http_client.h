// The blocking HTTPS client of the sign-in, on libcurl.
//
// A call has two limits: the connection must stand within the connect limit and the reply's
// head must arrive within the head limit, both counted from the start of the call; the body of
// the reply then has its own limit, counted from the start of reading it. Proxies come from the
// environment, certificates are checked against the system's trust store, redirects are not
// followed (a 3xx is just a status), so a token never follows a redirect to another host.
// The client has no diagnostic output at all (no verbose mode, no trace) and its failures carry
// no text, so a token in a header or a body cannot leak through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signin {

struct HttpClientConfig {
  std::chrono::milliseconds connect_timeout{0};  // 0: no limit of its own
  std::chrono::milliseconds head_timeout{0};
  std::chrono::milliseconds body_timeout{0};
  std::string user_agent;  // empty: none of our own
};

// connect 4 s, head 8 s, body 8 s, "PilmoDesktop-Signin/0.1.0".
HttpClientConfig signin_client_config();
// What is used when the configured client cannot be built: no connect limit, 30 s, no agent.
HttpClientConfig default_client_config();

struct HttpHeader {
  std::string name;
  std::string value;
};

// Always a POST.
struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
};

// Why a request did not give a reply head: it could not be built or sent (a header value that
// cannot stand in a header, no connection, TLS failure, time-out, ...). Deliberately no text.
struct SendFailure {};
// Why the body of a reply could not be read: cut off, a transfer error, its time ran out, or it
// is longer than kMaxReplyBody.
struct BodyFailure {};

// The longest body read_body takes. A longer one is refused as soon as its announced length or
// its bytes pass this, and read no further, so a huge or endless reply costs neither memory nor
// time.
inline constexpr std::size_t kMaxReplyBody = std::size_t{1} << 20;

class HttpTransfer;

// A reply whose head has arrived. Its body is read on demand; dropping it unread closes the
// connection. Move-only.
class HttpReply {
 public:
  HttpReply(HttpReply&&) noexcept;
  HttpReply& operator=(HttpReply&&) noexcept;
  ~HttpReply();

  long status() const { return status_; }
  // The whole body, read within the client's body limit from now on. Once only.
  std::expected<std::string, BodyFailure> read_body();

 private:
  friend class HttpClient;
  HttpReply(long status, std::unique_ptr<HttpTransfer> transfer);
  long status_ = 0;
  std::unique_ptr<HttpTransfer> transfer_;
};

class HttpClient {
 public:
  // A client that works with `config`, or nothing when libcurl refuses it.
  static std::optional<HttpClient> build(HttpClientConfig config);
  // A client that cannot reach anything: every send fails.
  static HttpClient unusable();

  const HttpClientConfig& config() const { return config_; }
  bool usable() const { return usable_; }

  // One attempt; blocks until the reply head arrived or the call failed.
  std::expected<HttpReply, SendFailure> send(const HttpRequest& request) const;

 private:
  HttpClient(HttpClientConfig config, bool usable) : config_(std::move(config)), usable_(usable) {}
  HttpClientConfig config_;
  bool usable_ = false;
};

// The sign-in's client: signin_client_config(), else default_client_config(), else unusable.
HttpClient make_http_client();

// True when `value` can stand in a header: no control character other than tab, no DEL.
bool is_header_value(std::string_view value);

}  // namespace signin

// The HTTP side on cpp-httplib. Every answer carries a Content-Security-
// Policy that allows the page's own script and style and nothing else (no
// inline script, nothing from another origin), and is never cached: the
// page is small and the document changes. Each open event stream holds one
// of the server's threads while it waits for the next document; a stream
// whose reader stopped reading ends at the write timeout.
#include "board/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr int kThreads = 64;  // open pages at once, plus a few for loading
constexpr auto kKeepAlive = std::chrono::seconds(15);

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The reason bind() gives for the address, or "" when it would be taken.
std::string BindProblem(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0)
    return std::string("not an address: ") + ::gai_strerror(rc);
  std::string problem;
  int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (fd < 0) {
    problem = std::strerror(errno);
  } else {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) problem = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return problem;
}

}  // namespace

// ---- Hub --------------------------------------------------------------------

void Hub::Publish(std::string doc) {
  auto d = std::make_shared<const std::string>(std::move(doc));
  {
    std::lock_guard<std::mutex> lock(m_);
    if (doc_ && *doc_ == *d) return;
    doc_ = std::move(d);
    ++version_;
  }
  cv_.notify_all();
}

std::shared_ptr<const std::string> Hub::WaitNewer(uint64_t& seen, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(m_);
  if (!cv_.wait_for(lock, most, [&] { return stopping_ || (doc_ && version_ != seen); }))
    return nullptr;
  if (stopping_) return nullptr;
  seen = version_;
  return doc_;
}

std::shared_ptr<const std::string> Hub::Latest() const {
  std::lock_guard<std::mutex> lock(m_);
  return doc_;
}

void Hub::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
}

bool Hub::Stopping() const {
  std::lock_guard<std::mutex> lock(m_);
  return stopping_;
}

// ---- page files and addresses -----------------------------------------------

bool LoadPageFiles(const std::string& dir, PageFiles& files, std::string& error) {
  struct Part {
    const char* name;
    std::string* text;
  } parts[] = {
      {"index.html", &files.html}, {"board.js", &files.script}, {"board.css", &files.style}};
  for (const Part& p : parts) {
    std::string path = dir + "/" + p.name;
    if (!ReadFile(path, *p.text)) {
      error = "the page's file " + path + " cannot be read";
      return false;
    }
  }
  return true;
}

bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  auto parsePort = [](const std::string& s, int& p) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    p = std::stoi(s);
    return p <= 65535;
  };
  host = "127.0.0.1";
  port = kDefaultBoardPort;
  if (text.empty()) return false;
  if (text.find_first_not_of("0123456789") == std::string::npos) return parsePort(text, port);
  std::string h = text, p;
  if (text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    h = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      p = rest.substr(1);
      if (!parsePort(p, port)) return false;
    }
  } else if (std::size_t colon = text.find(':');
             colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    h = text.substr(0, colon);
    if (!parsePort(text.substr(colon + 1), port)) return false;
  }
  if (h.empty()) return false;
  unsigned char buf[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, h.c_str(), buf) != 1 && ::inet_pton(AF_INET6, h.c_str(), buf) != 1)
    return false;
  host = h;
  return true;
}

// ---- server -----------------------------------------------------------------

struct BoardServer::Impl {
  Hub& hub;
  PageFiles files;
  httplib::Server svr;
  Impl(Hub& h, PageFiles f) : hub(h), files(std::move(f)) {}
};

BoardServer::BoardServer(Hub& hub, PageFiles files)
    : impl_(std::make_unique<Impl>(hub, std::move(files))) {
  httplib::Server& svr = impl_->svr;
  svr.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  svr.set_write_timeout(5, 0);
  // SO_REUSEADDR alone: a restart binds over the old connections' TIME_WAIT,
  // but a second board on the same port is refused (SO_REUSEPORT, the
  // library's default, would let both listen).
  svr.set_socket_options([](int fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  svr.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  Impl* im = impl_.get();
  svr.Get("/", [im](const httplib::Request&, httplib::Response& res) {
    res.set_content(im->files.html, "text/html; charset=utf-8");
  });
  svr.Get("/board.js", [im](const httplib::Request&, httplib::Response& res) {
    res.set_content(im->files.script, "text/javascript; charset=utf-8");
  });
  svr.Get("/board.css", [im](const httplib::Request&, httplib::Response& res) {
    res.set_content(im->files.style, "text/css; charset=utf-8");
  });
  // No icon: an empty answer keeps the browser from asking again and again.
  svr.Get("/favicon.ico",
          [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  svr.Get("/state", [im](const httplib::Request&, httplib::Response& res) {
    auto doc = im->hub.Latest();
    res.set_content(doc ? *doc : std::string("{}"), "application/json; charset=utf-8");
  });
  svr.Get("/events", [im](const httplib::Request&, httplib::Response& res) {
    auto seen = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider("text/event-stream",
                                     [im, seen](std::size_t, httplib::DataSink& sink) {
                                       // The first document at once, then each newer one; a comment
                                       // line now and then keeps proxies from closing a quiet
                                       // stream.
                                       auto doc = im->hub.WaitNewer(*seen, kKeepAlive);
                                       if (im->hub.Stopping()) {
                                         sink.done();
                                         return true;
                                       }
                                       std::string msg;
                                       if (doc)
                                         msg = "retry: 1000\nevent: state\ndata: " + *doc + "\n\n";
                                       else
                                         msg = ": quiet\n\n";
                                       return sink.write(msg.data(), msg.size());
                                     });
  });
}

BoardServer::~BoardServer() = default;

bool BoardServer::Bind(const std::string& host, int port, std::string& error) {
  if (port != 0) {
    std::string problem = BindProblem(host, port);
    if (!problem.empty()) {
      error = problem;
      return false;
    }
    if (!impl_->svr.bind_to_port(host, port)) {
      error = "the address cannot be bound";
      return false;
    }
    port_ = port;
    return true;
  }
  port_ = impl_->svr.bind_to_any_port(host);
  if (port_ <= 0) {
    error = "no free port";
    return false;
  }
  return true;
}

void BoardServer::Serve() {
  impl_->svr.listen_after_bind();
}

void BoardServer::Stop() {
  impl_->hub.Stop();
  impl_->svr.stop();
}

// Boost 1.74's Asio uses std::exchange without including <utility>; it must come first.
#include <utility>

#include "bench/minimal_beast_server.h"

#include <sys/socket.h>

#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace velmar::bench {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// Answers requests on one connection, one after another, until a read or write fails or the client
// asks not to keep the connection alive.
void Serve(tcp::socket& socket) {
  // Outlives the single request because a read may take in bytes of the next one, which the
  // following pass then parses from here.
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  for (;;) {
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = "{\"status\":\"ok\"}\n";
    res.keep_alive(req.keep_alive());
    // Sets Content-Length from the body, here 16, so it must follow the body's assignment; a
    // keep-alive client needs it to find the answer's end.
    res.prepare_payload();
    http::write(socket, res, ec);
    if (ec || !res.keep_alive()) return;
  }
}

class Server final : public MinimalBeastServer {
 public:
  // The acceptor is already listening when the constructor's body starts the thread, so Addr has
  // its port at once and early clients wait in the backlog.
  Server() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accepting_ = std::thread([this] { Accept(); });
  }
  ~Server() override {
    // Shutting the listening socket down wakes the blocked accept.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // Once this thread has ended, nothing adds to the two lists walked below.
    accepting_.join();
    boost::system::error_code ec;
    acceptor_.close(ec);
    std::lock_guard lock(mu_);
    // Makes a read blocked on an idle connection return, so that Serve ends; otherwise the joins
    // would wait for the clients to hang up.
    for (auto& socket : sockets_) socket.shutdown(tcp::socket::shutdown_both, ec);
    for (auto& t : threads_) t.join();
  }
  std::string Addr() const override {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

 private:
  void Accept() {
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true), ec);
      std::lock_guard lock(mu_);
      // A list never moves its elements, so the reference the thread holds stays valid as later
      // connections are added.
      tcp::socket& kept = sockets_.emplace_back(std::move(socket));
      threads_.emplace_back([&kept] { Serve(kept); });
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread accepting_;
  std::mutex mu_;  // guards sockets_ and threads_
  std::list<tcp::socket> sockets_;
  std::list<std::thread> threads_;
};

}  // namespace

std::unique_ptr<MinimalBeastServer> MinimalBeastServer::Start() { return std::make_unique<Server>(); }

}  // namespace velmar::bench

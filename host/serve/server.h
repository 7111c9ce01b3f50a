// `quenzary serve`: the page and its JSON API over HTTP. The server holds no
// module state of its own: runs and sweeps are child processes of the host
// in directories it chooses under the work directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quenzary::serve {

namespace fs = std::filesystem;

struct ServerOptions {
  fs::path work = ".";       // runs/ and sweeps/ go here
  std::string listen = "127.0.0.1";
  int port = 0;              // 0: a free port
  std::string token;         // empty: a random one
  fs::path web;              // the page's files; empty: none served
  fs::path program;          // the host's executable for runs and sweeps; empty: this process's
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  // Binds the address; false when it cannot. port() tells the port after.
  bool Bind();
  // Serves until Stop() (from another thread or a signal handler's thread).
  void Serve();
  void Stop();
  int port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string Url() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Where the page's files are by default: beside the executable's
// installation (share/quenzary/web), in the build tree as installed.
fs::path DefaultWebDir();

}  // namespace quenzary::serve

// quenzary serve
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "commands.h"
#include "options.h"
#include "serve/serve_security.h"
#include "serve/server.h"

namespace quenzary::commands {

namespace {

constexpr char kHelp[] =
    "Serves the web page of the modules on this machine: forms from the parameter tables, runs, plots, sweeps "
    "and process windows. Prints the page's address with its access token and serves until interrupted. Runs go "
    "into DIR/runs, sweeps into DIR/sweeps; sweeps started from the command line below DIR show up too.";

struct ServeOptions {
  std::string dir = ".";
  int port = 0;
  std::string listen = "127.0.0.1";
  std::string token;
  std::string web;
};

int Serve(const ServeOptions& o) {
  serve::ServerOptions options;
  options.work = o.dir;
  options.port = o.port;
  options.listen = o.listen;
  options.token = o.token;
  options.web = o.web.empty() ? serve::DefaultWebDir() : fs::path(o.web);
  std::error_code ec;
  // A new work directory is made, as -o makes a run's.
  fs::create_directories(options.work, ec);
  if (!fs::is_directory(options.work, ec)) {
    std::cerr << "quenzary serve: " << o.dir << ": cannot make the work directory"
              << (ec ? ": " + ec.message() : std::string(": it exists and is no directory")) << "\n";
    return 1;
  }
  if (!fs::is_regular_file(options.web / "index.html", ec))
    std::cerr << "quenzary serve: no page in " << options.web.string() << " (index.html); the API alone is served\n";
  // SIGINT and SIGTERM end the server from a thread of their own, so that
  // the runs and sweeps it started are ended and waited for.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  serve::Server server(options);
  if (!server.Bind()) {
    std::cerr << "quenzary serve: --listen " << o.listen << (o.port ? " --port " + std::to_string(o.port) : "")
              << ": cannot listen there: not an address of this machine"
              << (o.port ? ", or the port is in use" : "") << "\n";
    return 1;
  }
  if (!serve::IsLoopback(o.listen))
    std::cerr << "quenzary serve: warning: listening on " << o.listen
              << ": anyone who can reach this port and knows the token can run modules and write into "
              << o.dir << "\n";
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    server.Stop();
  });
  std::cout << "quenzary serve: " << server.Url() << std::endl;
  server.Serve();
  // Stopped some other way than by a signal: wake the waiter.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& status) {
  const Command<ServeOptions> c = AddCommand<ServeOptions>(app, "serve", kHelp, status, Serve);
  ServeOptions& o = *c.options;
  c.app->add_option("--dir", o.dir, "the work directory, made when it is not there: runs/ and sweeps/ go here (default: .)");
  c.app->add_option("--port", o.port, "the port (default: a free one)")->check(CLI::Range(0, 65535));
  c.app->add_option("--listen", o.listen,
                    "the address to listen on (default 127.0.0.1); any but this machine's own (127.x.x.x, ::1) lets "
                    "anyone who reaches the port with the token run modules");
  c.app->add_option("--token", o.token, "the access token (default: a random one of 128 bits)");
  c.app->add_option("--web", o.web, "the directory of the page's files (default: the installed page)");
}

}  // namespace quenzary::commands

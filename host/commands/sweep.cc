// quenzary sweep and quenzary window: declared with their options in
// sweep/sweep_command.cc and window.cc.
#include <memory>

#include "commands.h"
#include "sweep/sweep_command.h"
#include "window.h"

namespace quenzary::commands {

void AddSweepCommand(CLI::App& app, int& status) {
  auto o = std::make_shared<sweep::SweepOptions>();
  CLI::App* command = sweep::AddSweepCommand(app, *o);
  command->callback([o, &status] { status = sweep::CommandSweep(*o); });
}

// quenzary window: declared with its options in window.cc, beside the sweep it runs.
void AddWindowCommand(CLI::App& app, int& status) {
  auto o = std::make_shared<window::WindowOptions>();
  CLI::App* command = window::AddWindowCommand(app, *o);
  command->callback([o, &status] { status = window::CommandWindow(*o); });
}

}  // namespace quenzary::commands

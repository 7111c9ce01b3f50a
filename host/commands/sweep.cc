// quenzary sweep: declared with its options in sweep/sweep_command.cc.
#include <memory>

#include "commands.h"
#include "sweep/sweep_command.h"

namespace quenzary::commands {

void AddSweepCommand(CLI::App& app, int& status) {
  auto o = std::make_shared<sweep::SweepOptions>();
  CLI::App* command = sweep::AddSweepCommand(app, *o);
  command->callback([o, &status] { status = sweep::CommandSweep(*o); });
}

}  // namespace quenzary::commands

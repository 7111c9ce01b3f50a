// Every registered module's library, loaded as another host loads it: its
// entry writes in the fixed directory and the current directory what the
// C++ API writes, twice alike, from several threads at once, refuses a
// missing sheet without leaving a result sheet, and (for an entry with a
// mode) writes nothing in a mode it does not have.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/test_support.h"

namespace quenzary {
namespace {

using test::FreshDir;
using test::Slurp;

struct Library {
  void* handle = nullptr;
  int (*plain)() = nullptr;
  int (*moded)(int) = nullptr;
  int Call(int mode) const { return moded ? moded(mode) : plain(); }
};

TEST(ModuleLibrary, EntryWritesWhatTheApiWritesAndRefusesWithoutAStaleSheet) {
  ASSERT_FALSE(Modules().empty());
  const fs::path examples = QUENZARY_EXAMPLES_DIR;
  const fs::path previous = fs::current_path();
  for (const ModuleDescriptor& m : Modules()) {
    for (const ModeDescriptor& mode : m.modes) {
      const std::string what = m.name + " mode " + std::to_string(mode.mode);
      const fs::path dir = FreshDir("library-" + m.name);
      fs::copy_file(examples / mode.example, dir / kParameterSheet);
      if (!mode.example2.empty()) fs::copy_file(examples / mode.example2, dir / kSecondSheet);
      // What the C++ API writes.
      fs::create_directories(dir / "api");
      ASSERT_EQ(m.run({dir / kParameterSheet, mode.example2.empty() ? fs::path() : dir / kSecondSheet, dir / "api",
                       mode.mode}),
                0)
          << what;

      const std::string path = std::string(QUENZARY_LIBRARY_DIR) + "/lib" + m.name + ".so";
      Library lib;
      lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(lib.handle, nullptr) << dlerror();
      void* symbol = dlsym(lib.handle, m.entry.c_str());
      ASSERT_NE(symbol, nullptr) << what;
      if (m.modes.size() > 1 || mode.mode != 0)
        lib.moded = reinterpret_cast<int (*)(int)>(symbol);
      else
        lib.plain = reinterpret_cast<int (*)()>(symbol);

      // Both the fixed directory and the current directory are `dir`.
      setenv("QUENZARY_DIR", dir.c_str(), 1);
      fs::current_path(dir);
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(lib.Call(mode.mode), 0) << what;
        for (const std::string& sheet : m.outputs)
          EXPECT_EQ(Slurp(dir / sheet), Slurp(dir / "api" / sheet)) << what << ": " << sheet << ", call " << call;
      }
      // Simultaneous calls wait for each other and leave no temporary file.
      std::atomic<int> failures{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
          for (int k = 0; k < 2; ++k)
            if (lib.Call(mode.mode) != 0) ++failures;
        });
      for (std::thread& t : threads) t.join();
      EXPECT_EQ(failures, 0) << what;
      for (const std::string& sheet : m.outputs)
        EXPECT_EQ(Slurp(dir / sheet), Slurp(dir / "api" / sheet)) << what << ": " << sheet;
      const auto files = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
      EXPECT_EQ(files, static_cast<long>(1 + m.outputs.size() + 1 + !mode.example2.empty())) << what;

      if (lib.moded) {
        // A mode the module does not have writes nothing, even without a sheet.
        const std::string before = Slurp(dir / m.outputs.back());
        for (int other : {0, 4, -1}) {
          EXPECT_EQ(lib.Call(other), 0) << what << ", mode " << other;
          EXPECT_EQ(Slurp(dir / m.outputs.back()), before) << what << ", mode " << other;
        }
        if (!mode.example2.empty()) {
          fs::rename(dir / kSecondSheet, dir / "second.txt");
          EXPECT_NE(lib.Call(mode.mode), 0) << what << ": no second sheet";
          for (const std::string& sheet : m.outputs) EXPECT_FALSE(fs::exists(dir / sheet)) << what;
          fs::rename(dir / "second.txt", dir / kSecondSheet);
          ASSERT_EQ(lib.Call(mode.mode), 0);
        }
        fs::remove(dir / kParameterSheet);
        EXPECT_NE(lib.Call(4), 0) << what;
        EXPECT_EQ(Slurp(dir / m.outputs.back()), before) << what << ": not even when the sheet is missing";
      }
      fs::remove(dir / kParameterSheet);
      EXPECT_NE(lib.Call(mode.mode), 0) << what << ": a missing sheet is refused";
      for (const std::string& sheet : m.outputs) EXPECT_FALSE(fs::exists(dir / sheet)) << what << ": " << sheet;
      fs::current_path(previous);
      unsetenv("QUENZARY_DIR");
      dlclose(lib.handle);
    }
  }
}

}  // namespace
}  // namespace quenzary

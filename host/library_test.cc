// Every registered module's library, loaded as another host loads it, one
// test per module and mode: its entry writes in the fixed directory and the
// current directory what the C++ API writes, twice alike, from several
// threads at once, refuses a missing sheet without leaving a result sheet,
// and (for an entry with a mode) writes nothing in a mode it does not have.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "quenzary/entry.h"
#include "quenzary/module.h"
#include "quenzary/test_support.h"

namespace quenzary {
namespace {

using test::FreshDir;
using test::Slurp;

struct Case {
  const ModuleDescriptor* module;
  const ModeDescriptor* mode;
};

// Whether the module's entry takes its mode as an argument.
bool Moded(const ModuleDescriptor& m) { return m.modes.size() > 1 || m.modes.front().mode != 0; }

std::vector<Case> EveryModeOfEveryModule(bool modedOnly = false) {
  std::vector<Case> cases;
  for (const ModuleDescriptor& m : Modules())
    for (const ModeDescriptor& mode : m.modes)
      if (!modedOnly || Moded(m)) cases.push_back({&m, &mode});
  return cases;
}

std::string Name(const Case& c) {
  return c.module->name + (c.module->modes.size() > 1 ? "_mode" + std::to_string(c.mode->mode) : "");
}
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return Name(info.param); }
// How gtest shows a case: its name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << Name(c); }

// The module's library, loaded for one test and closed after it.
class Library {
 public:
  explicit Library(const ModuleDescriptor& m) {
    const std::string path = std::string(QUENZARY_LIBRARY_DIR) + "/lib" + m.name + ".so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    symbol_ = dlsym(handle_, m.entry.c_str());
    moded_ = Moded(m);
  }
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ok() const { return symbol_ != nullptr; }
  int Call(int mode) const {
    return moded_ ? reinterpret_cast<int (*)(int)>(symbol_)(mode) : reinterpret_cast<int (*)()>(symbol_)();
  }

 private:
  void* handle_ = nullptr;
  void* symbol_ = nullptr;
  bool moded_ = false;
};

class ModuleLibrary : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const ModuleDescriptor& m = *GetParam().module;
    const ModeDescriptor& mode = *GetParam().mode;
    const fs::path examples = QUENZARY_EXAMPLES_DIR;
    dir_ = FreshDir("library-" + Name(GetParam()));
    fs::copy_file(examples / mode.example, dir_ / kParameterSheet);
    if (!mode.example2.empty()) fs::copy_file(examples / mode.example2, dir_ / kSecondSheet);
    // What the C++ API writes.
    fs::create_directories(dir_ / "api");
    ASSERT_EQ(m.run({dir_ / kParameterSheet, mode.example2.empty() ? fs::path() : dir_ / kSecondSheet, dir_ / "api",
                     mode.mode}),
              0);
    // Both the fixed directory and the current directory are the test's.
    setenv("QUENZARY_DIR", dir_.c_str(), 1);
    fs::current_path(dir_);
  }

  void ExpectSheetsAsTheApiWrites(const std::string& when) {
    for (const std::string& sheet : GetParam().module->outputs)
      EXPECT_EQ(Slurp(dir_ / sheet), Slurp(dir_ / "api" / sheet)) << sheet << ", " << when;
  }

  test::DirectoryGuard guard_;
  fs::path dir_;
};

TEST_P(ModuleLibrary, EntryWritesWhatTheApiWritesEvenFromSeveralThreads) {
  const ModuleDescriptor& m = *GetParam().module;
  const int mode = GetParam().mode->mode;
  Library lib(m);
  ASSERT_TRUE(lib.ok()) << dlerror();
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(lib.Call(mode), 0);
    ExpectSheetsAsTheApiWrites("call " + std::to_string(call));
  }
  // Simultaneous calls wait for each other and leave no temporary file.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 2; ++k)
        if (lib.Call(mode) != 0) ++failures;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  ExpectSheetsAsTheApiWrites("after the threads");
  const auto files = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  EXPECT_EQ(files, static_cast<long>(1 + m.outputs.size() + 1 + !GetParam().mode->example2.empty()));
}

#if defined(__SSE2__)
// A caller's SSE state (rounding toward zero, subnormals flushed, invalid
// operations and division by zero trapping) changes no digit of a sheet and
// is the caller's again after the call.
TEST_P(ModuleLibrary, EntryKeepsToItsOwnArithmeticWhateverTheCallerSet) {
  Library lib(*GetParam().module);
  ASSERT_TRUE(lib.ok()) << dlerror();
  const unsigned own = _mm_getcsr();
  constexpr unsigned kDenormalsAreZero = 0x40;
  const unsigned callers =
      ((own & ~0x3fu) | _MM_ROUND_TOWARD_ZERO | _MM_FLUSH_ZERO_ON | kDenormalsAreZero) & ~(_MM_MASK_INVALID | _MM_MASK_DIV_ZERO);
  _mm_setcsr(callers);
  const int status = lib.Call(GetParam().mode->mode);
  const unsigned after = _mm_getcsr();
  _mm_setcsr(own);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(after, callers);
  ExpectSheetsAsTheApiWrites("with the caller's rounding toward zero");
}
#endif

TEST_P(ModuleLibrary, RefusesAMissingSheetWithoutLeavingAResultSheet) {
  const ModuleDescriptor& m = *GetParam().module;
  Library lib(m);
  ASSERT_TRUE(lib.ok()) << dlerror();
  ASSERT_EQ(lib.Call(GetParam().mode->mode), 0);
  if (!GetParam().mode->example2.empty()) {
    fs::rename(dir_ / kSecondSheet, dir_ / "second.txt");
    EXPECT_NE(lib.Call(GetParam().mode->mode), 0) << "no second sheet";
    for (const std::string& sheet : m.outputs) EXPECT_FALSE(fs::exists(dir_ / sheet)) << sheet;
    fs::rename(dir_ / "second.txt", dir_ / kSecondSheet);
    ASSERT_EQ(lib.Call(GetParam().mode->mode), 0);
  }
  fs::remove(dir_ / kParameterSheet);
  EXPECT_NE(lib.Call(GetParam().mode->mode), 0);
  for (const std::string& sheet : m.outputs) EXPECT_FALSE(fs::exists(dir_ / sheet)) << sheet;
}

// Entries that take a mode.
class ModedModuleLibrary : public ModuleLibrary {};

TEST_P(ModedModuleLibrary, AModeItDoesNotHaveWritesNothing) {
  const ModuleDescriptor& m = *GetParam().module;
  Library lib(m);
  ASSERT_TRUE(lib.ok()) << dlerror();
  ASSERT_EQ(lib.Call(GetParam().mode->mode), 0);
  const std::string before = Slurp(dir_ / m.outputs.back());
  for (int other : {0, 4, -1}) {
    EXPECT_EQ(lib.Call(other), 0) << "mode " << other;
    EXPECT_EQ(Slurp(dir_ / m.outputs.back()), before) << "mode " << other;
  }
  fs::remove(dir_ / kParameterSheet);
  EXPECT_NE(lib.Call(4), 0);
  EXPECT_EQ(Slurp(dir_ / m.outputs.back()), before) << "not even when the sheet is missing";
}

INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleLibrary, ::testing::ValuesIn(EveryModeOfEveryModule()), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryModule, ModedModuleLibrary, ::testing::ValuesIn(EveryModeOfEveryModule(true)), CaseName);

}  // namespace
}  // namespace quenzary

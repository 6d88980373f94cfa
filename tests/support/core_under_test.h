#pragma once
// A core controller with short waits connected to a scripted fake core and installed as the
// process-wide controller, for tests of modules that reach the core through LibCore::instance().

#include "core/lib_core.h"
#include "support/fake_core.h"

#include <memory>

namespace quorvane::test {

class FakeServiceManager;

class CoreUnderTest {
public:
    // Needs the home directory set (TempHome + Constants::setHomeDir) beforehand.
    CoreUnderTest();
    ~CoreUnderTest();
    CoreUnderTest(const CoreUnderTest &) = delete;
    CoreUnderTest &operator=(const CoreUnderTest &) = delete;

    FakeCore &core() { return *_core; }
    LibCore &lib() { return *_lib; }

private:
    std::unique_ptr<FakeCore> _core;
    FakeServiceManager *_manager = nullptr;
    std::unique_ptr<LibCore> _lib;
};

} // namespace quorvane::test

// Test support: the program's globals as they stand when the program starts
// (power_on_program), on a fresh machine (MachineTest), so no test sees what the one
// before it left.
#pragma once
#include "control/power_on.h"
#include "support/machine_fixture.h"

namespace test_support {

class ProgramTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        power_on_program();
    }
};

}  // namespace test_support

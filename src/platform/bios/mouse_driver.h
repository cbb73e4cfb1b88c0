// The DOS mouse driver, int 33h. Functions served (AX): 0 reset, 3 position and buttons,
// 4 set position, 5 button press data, 7/8 horizontal/vertical limits, 15h state size,
// 16h save state, 17h restore state, 21h software reset. With QVEL_MOUSE=none no driver
// answers: every register comes back as it went in.
#pragma once
#include "platform/machine/regs.h"

void mouse_int33(Regs& r);

// The player engine's load service on any file, then a moment of playback when it loads:
// the layout checks of XM, S3M and IT (module_layouts.h), the MOD check and libopenmpt
// itself meet the bytes. Input: the module file. A load gives OK or one of the engine's
// error codes; the channel levels stay within 0..LEVEL_MAX.
#include <array>

#include "harness.h"
#include "platform/player/host_call.h"
#include "platform/player/player_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace hc = host_call;
    using namespace player_engine;
    fuzz_harness::start();
    std::array<uint16_t, hc::PARAM_WORDS> params{};
    params[hc::PARAM_SOUND_CARD] = 5;
    params[hc::PARAM_TIMER_DIVISOR] = 108;   // about 11 kHz: a short render
    params[hc::PARAM_VOLUME_DIVISOR] = 64;
    fuzz_harness::check(prepare(params.data()) == OK, "prepare takes a valid card");
    const uint16_t result = load_module_data(params.data(), {data, size});
    fuzz_harness::check(result == OK || result == ERR_EMPTY || result == ERR_TOO_LARGE || result == ERR_NOT_A_MODULE ||
                            result == ERR_TRUNCATED || result == ERR_NO_MEMORY,
                        "a load gives OK or a load error");
    if (result == OK) {
        fuzz_harness::check(start(params.data()) == OK, "a loaded module starts");
        pc::delay(30);
        for (int c = 0; c < 4; ++c)
            fuzz_harness::check(params[hc::PARAM_CHANNEL_LEVEL_1 + c] <= hc::LEVEL_MAX, "levels within their scale");
    } else {
        fuzz_harness::check(start(params.data()) == ERR_NO_MODULE, "nothing plays after a load error");
    }
    shutdown();
    return 0;
}

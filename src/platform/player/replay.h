// The replay: one module played as one sound card played it (player_engine.h tells the
// cards), with libopenmpt; and what the engine knows of module formats. No output and no
// clock of its own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/player/level_ring.h"

namespace player_engine {

struct CardFormat {
    uint16_t card = 0;
    uint32_t rate_hz = 0;
    int channels = 1;
    int bits = 8;               // resolution of the output samples
    bool sbpro_mixer = false;   // follows the emulated mixer's registers

    bool operator==(const CardFormat&) const = default;
};

// Nothing for a card outside 1..8 or a divisor of 0.
std::optional<CardFormat> card_format(uint16_t sound_card, uint16_t timer_divisor);

// One module replayed as one card plays it: the engine's core, with no output and no
// clock of its own. One thread at a time.
class Replay {
public:
    Replay();
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // OK, or an error and no module. `once`: the song ends at its real end (the engine's
    // end of song, not a jump back) and is silent after it, instead of playing on from
    // its restart position as the DOS player did.
    uint16_t load(std::span<const uint8_t> file, bool once = false);
    void unload();
    bool has_module() const;

    // The card to render for; restarts the card's filter.
    void set_card(const CardFormat& format);
    const CardFormat& card() const;

    // The loaded module's title as the engine reads it, and its channels.
    const std::string& title() const;
    int channels() const;
    // A module loaded `once` has come to its end since the last call (any thread).
    bool take_song_end();
    // The song's length as the engine reckons it (one pass, to its real end), and the time
    // played so far as rendered (any thread; played on, it counts on past the length).
    uint32_t length_ms() const;
    uint32_t position_ms() const;

    // Fills `out` with frames of the card's output: unsigned 8-bit samples, interleaved
    // when stereo. Before each piece of about 10 ms it reads the volume divisor from
    // `params`, after it writes the channel levels there (both atomically; `params` may
    // be null: normal loudness, no levels).
    void render(std::span<uint8_t> out, uint16_t* params);
    // As render, but the levels go into `heard` with their place in the output, for a
    // device that plays them later; the parameter block's levels are left alone.
    void render(std::span<uint8_t> out, uint16_t* params, LevelRing& heard);

private:
    struct State;
    std::unique_ptr<State> state_;
    // render's steps, one piece of about 10 ms at a time.
    struct Chain;
    Chain read_mixer(uint16_t* params) const;
    void mix(size_t frames);
    void card_chain(const Chain& chain, uint8_t* to, size_t frames);
    LevelRing::Levels levels() const;
    void store_levels(uint16_t* params);
    void render_pieces(std::span<uint8_t> out, uint16_t* params, LevelRing* heard);
};

// Whether the engine plays files whose names end in ".EXTENSION" (any case): its own list
// of formats, asked at run time.
bool plays_extension(std::string_view extension);
// That list, in the engine's small letters.
std::vector<std::string> extensions();

// What a module tells of itself, in UTF-8 as the engine reads it: its title and the names
// of its instruments, or of its samples when it has no instruments.
struct ModuleNames {
    std::string title;
    std::vector<std::string> names;
};
// Nothing when the engine cannot load the file or it is cut short, as for a playback.
std::optional<ModuleNames> module_names(std::span<const uint8_t> file);

// The parameter block's words, which the audio thread and the program share.
inline uint16_t load_word(uint16_t* params, int index) {
    return std::atomic_ref<uint16_t>(params[index]).load(std::memory_order_relaxed);
}
inline void store_word(uint16_t* params, int index, uint16_t value) {
    std::atomic_ref<uint16_t>(params[index]).store(value, std::memory_order_relaxed);
}

}  // namespace player_engine

// The channel levels with their place in the card's output: the rendering thread pushes
// the levels after each piece, the main thread reads those of the frame being heard, so
// that the colours follow the sound the device plays rather than the one rendered ahead
// of it. One producer, any number of readers, no locks: each slot is one atomic word.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace player_engine {

class LevelRing {
public:
    using Levels = std::array<uint16_t, 4>;

    // A new output stream, from frame 0; only while nothing pushes.
    void reset() {
        for (auto& slot : slots_) slot.store(0, std::memory_order_relaxed);
        end_ = 0;
        count_.store(0, std::memory_order_release);
    }
    // The producer: the levels after the next `frames` frames of output.
    void push(size_t frames, const Levels& levels) {
        end_ = (end_ + frames) & FRAME_MASK;
        uint64_t word = end_ << LEVEL_BITS_ALL;
        for (size_t c = 0; c < 4; ++c) word |= uint64_t(levels[c] & LEVEL_MASK) << (c * LEVEL_BITS);
        const uint64_t n = count_.load(std::memory_order_relaxed);
        slots_[n % SLOTS].store(word, std::memory_order_relaxed);
        count_.store(n + 1, std::memory_order_release);
    }
    // The levels of the last piece that ends at or before `frame`; none (zeros) while the
    // output has not come that far or has run past what the ring holds.
    Levels at(uint64_t frame) const {
        const uint64_t n = count_.load(std::memory_order_acquire);
        const uint64_t oldest = n > SLOTS ? n - SLOTS : 0;
        for (uint64_t i = n; i > oldest; --i) {
            // A slot the producer refilled meanwhile holds a later piece; it is taken only
            // when that too ends by `frame`, and is then the better answer.
            const uint64_t word = slots_[(i - 1) % SLOTS].load(std::memory_order_acquire);
            if ((word >> LEVEL_BITS_ALL) > frame) continue;
            Levels levels;
            for (size_t c = 0; c < 4; ++c) levels[c] = uint16_t((word >> (c * LEVEL_BITS)) & LEVEL_MASK);
            return levels;
        }
        return {};
    }

private:
    // 256 pieces of about 10 ms: seconds, more than any device's delay.
    static constexpr size_t SLOTS = 256;
    // A level is 0..64: 7 bits each, the frame position above them (36 bits: days).
    static constexpr int LEVEL_BITS = 7, LEVEL_BITS_ALL = 4 * LEVEL_BITS;
    static constexpr uint64_t LEVEL_MASK = (1u << LEVEL_BITS) - 1, FRAME_MASK = (uint64_t(1) << 36) - 1;

    std::array<std::atomic<uint64_t>, SLOTS> slots_{};
    std::atomic<uint64_t> count_{0};
    uint64_t end_ = 0;  // the producer's
};

}  // namespace player_engine

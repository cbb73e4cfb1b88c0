// The WAV file where it cannot be written as usual: a full device, a pipe or FIFO that
// cannot seek, a FIFO nobody reads, and the format's 4 GiB limit (shown on a small one);
// its sizes, rewritten after each second of sound and at the end, also in a killed process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/host_folder.h"
#include "platform/host/audio_out.h"
#include "platform/machine/machine.h"

namespace {

using host_folder::Folder;
using host_folder::read_host;

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Samples that count up, so that a size field written among them would show.
std::vector<uint8_t> counting(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 7 + 1);
    return out;
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class WavWriter : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
    }
    void TearDown() override { pc::reset_machine(); }
    Folder folder;
};

// At the limit the data ends on a whole frame, a line says so once, and the sizes agree.
TEST_F(WavWriter, TheDataEndsOnAWholeFrameAtTheLimit) {
    struct Case {
        int channels;
        uint32_t limit;
        uint32_t data;   // what the file holds
    };
    const Case cases[] = {{2, 1001, 1000}, {2, 1000, 1000}, {1, 1001, 1001}};
    for (const Case& c : cases) {
        std::string path = folder / "limit.wav", error;
        testing::internal::CaptureStderr();
        {
            audio_out::WavWriter wav(c.limit);
            ASSERT_TRUE(wav.begin(path, {8000, c.channels}, error)) << error;
            wav.append(counting(600 * size_t(c.channels)));
            wav.append(counting(600 * size_t(c.channels)));
            EXPECT_EQ(wav.data_bytes(), c.data);
            EXPECT_EQ(le32(read_host(path), 40), c.data) << "at the limit, before the end";
            wav.finish();
        }
        std::string said = testing::internal::GetCapturedStderr();
        std::string file = read_host(path);
        uint32_t pad = c.data % 2;
        ASSERT_EQ(file.size(), 44u + c.data + pad) << c.channels << " " << c.limit;
        EXPECT_EQ(le32(file, 4), 36 + c.data + pad);
        EXPECT_EQ(le32(file, 40), c.data);
        std::vector<uint8_t> block = counting(600 * size_t(c.channels));
        std::string sent(block.begin(), block.end());
        EXPECT_TRUE(file.substr(44, c.data) == (sent + sent).substr(0, c.data)) << c.channels << " " << c.limit;
        EXPECT_EQ(lines(said), 1u) << said;
        EXPECT_NE(said.find("limit"), std::string::npos) << said;
    }
    EXPECT_EQ(audio_out::MAX_WAV_DATA_BYTES % 2, 0u);   // whole frames of one or two channels
    EXPECT_LE(uint64_t(audio_out::MAX_WAV_DATA_BYTES) + 36 + 1, 0xFFFFFFFFu);
}

// The file on disk as appends of 100 bytes go on: its sizes change once a second of sound
// has come since they last did, then at the end of the playback, then with the pad byte
// at the end of the run; the samples they count are in the file by then.
TEST_F(WavWriter, TheSizesAreRewrittenAfterEachSecondAndAtTheEnd) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const uint32_t second = 8000 * uint32_t(channels);
        std::string path = folder / "sizes.wav", error;
        audio_out::WavWriter wav;
        ASSERT_TRUE(wav.begin(path, {8000, channels}, error)) << error;
        std::string sent;
        auto append_up_to = [&](uint32_t bytes) {
            while (sent.size() < bytes) {
                std::vector<uint8_t> block = counting(std::min<size_t>(100, bytes - sent.size()));
                sent.append(block.begin(), block.end());
                wav.append(block);
            }
        };
        auto expect_sizes = [&](uint32_t data, uint32_t pad, const char* when) {
            std::string file = read_host(path);
            ASSERT_GE(file.size(), 44u + data + pad) << when;
            EXPECT_EQ(le32(file, 4), 36 + data + pad) << when;
            EXPECT_EQ(le32(file, 40), data) << when;
            EXPECT_TRUE(file.substr(44, data) == sent.substr(0, data)) << when;
        };
        append_up_to(second - 100);
        expect_sizes(0, 0, "before the first second");
        append_up_to(second);
        expect_sizes(second, 0, "after one second");
        append_up_to(2 * second - 100);
        expect_sizes(second, 0, "before the second second");
        append_up_to(2 * second + 500);
        expect_sizes(2 * second, 0, "after two seconds");
        wav.end();
        expect_sizes(2 * second + 500, 0, "at the end of the playback");
        EXPECT_EQ(read_host(path).size(), 44u + 2 * second + 500);
        append_up_to(2 * second + 501);
        wav.finish();
        expect_sizes(2 * second + 501, 1, "at the end of the run");
        EXPECT_EQ(read_host(path).size(), 44u + 2 * second + 502);
    }
}

// A process killed while it writes leaves a valid file that lacks at most its last second.
TEST_F(WavWriter, AKilledProcessLeavesAValidFileShortOfAtMostASecond) {
    std::string path = folder / "killed.wav";
    const uint32_t rate = 11025, sent = rate * 5 / 2 * 2;  // 2.5 s of stereo
    std::vector<uint8_t> samples = counting(sent);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto* wav = new audio_out::WavWriter;  // never finished
        if (!wav->begin(path, {rate, 2}, error)) _exit(1);
        for (uint32_t at = 0; at < sent; at += 882) wav->append({samples.data() + at, std::min<size_t>(882, sent - at)});
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::string file = read_host(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    uint32_t data = le32(file, 40);
    EXPECT_EQ(le32(file, 4), 36 + data);
    EXPECT_GE(data, sent - rate * 2);
    EXPECT_EQ(data % 2, 0u);
    ASSERT_LE(44u + data, file.size());
    EXPECT_TRUE(file.substr(44, data) == std::string(samples.begin(), samples.begin() + data));
}

// A full device: the failure is said once, with its reason.
TEST_F(WavWriter, AWriteThatFailsIsSaidOnce) {
    std::string error;
    testing::internal::CaptureStderr();
    {
        audio_out::WavWriter wav;
        ASSERT_TRUE(wav.begin("/dev/full", {22000, 2}, error)) << error;
        for (int i = 0; i < 50; ++i) wav.append(counting(8192));
        wav.finish();
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(said), 1u) << said;
    EXPECT_NE(said.find("/dev/full"), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
}

// A pipe: a streaming header, sizes at their maximum, and then nothing but the samples.
TEST_F(WavWriter, APipeGetsAStreamingHeaderAndOnlyTheSamples) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    });
    std::string error;
    std::vector<uint8_t> samples = counting(30001);
    testing::internal::CaptureStderr();
    {
        audio_out::WavWriter wav;
        bool began = wav.begin("/proc/self/fd/" + std::to_string(fds[1]), {11025, 1}, error);
        close(fds[1]);
        EXPECT_TRUE(began) << error;
        for (size_t at = 0; at < samples.size(); at += 1000)
            wav.append({samples.data() + at, std::min<size_t>(1000, samples.size() - at)});
        wav.finish();
    }
    reader.join();
    close(fds[0]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(got.size(), 44u + samples.size());
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(got, 4), 0xFFFFFFFFu);
    EXPECT_EQ(got.substr(36, 4), "data");
    EXPECT_EQ(le32(got, 40), 0xFFFFFFFFu);
    EXPECT_EQ(got.substr(44), std::string(samples.begin(), samples.end()));
}

// A FIFO nobody reads does not hold the program once it is asked to end; one with a
// reader gets its sound.
TEST_F(WavWriter, AFifoNobodyReadsDoesNotHoldTheEnd) {
    std::string fifo = folder / "fifo.wav", error;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread asker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pc::request_end();
    });
    audio_out::WavWriter wav;
    EXPECT_FALSE(wav.begin(fifo, {8000, 1}, error));
    asker.join();
    EXPECT_FALSE(wav.is_open());

    pc::reset_machine();
    std::string got;
    std::thread reader([&] { got = read_host(fifo); });
    ASSERT_TRUE(wav.begin(fifo, {8000, 1}, error)) << error;
    wav.append(counting(100));
    wav.finish();
    reader.join();
    EXPECT_EQ(got.size(), 144u);
}

}  // namespace

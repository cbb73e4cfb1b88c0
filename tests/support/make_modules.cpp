// make_modules DIR: writes the end-to-end tests' modules of the trackers after
// ProTracker into DIR, byte by byte (tracker_fixture.h): CHORDS.XM, CHORDS.S3M and
// CHORDS.IT, each the chord song under its own title ("chords in xm", ...) with the
// instruments "square lead", "wide pad" and "third voice".
#include <cstdio>
#include <fstream>
#include <string>

#include "support/tracker_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_modules DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Made {
        const char* file;
        const char* title;
        tracker_fixture::Bytes (*build)(const tracker_fixture::Song&);
    };
    const Made made[] = {{"CHORDS.XM", "chords in xm", tracker_fixture::build_xm},
                         {"CHORDS.S3M", "chords in s3m", tracker_fixture::build_s3m},
                         {"CHORDS.IT", "chords in it", tracker_fixture::build_it}};
    for (const Made& m : made) {
        const tracker_fixture::Bytes bytes = m.build(tracker_fixture::chord_song(m.title));
        std::ofstream out(dir + "/" + m.file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_modules: cannot write %s/%s\n", dir.c_str(), m.file);
            return 1;
        }
    }
    return 0;
}

// The maker behind the fixture catalogue (media/fixtures.h): a fixture is made
// with the ffmpeg command-line tool and cached in the build tree, so that
// every test run after the first reuses it.
#pragma once

#include <string>

namespace velmora::test {

// Path of the fixture `name` (a file name with its extension), made on first
// use by `ffmpeg -y <ffmpegArgs> <path>`. Safe when several test processes
// ask for the same fixture at once. Fails the current test (and returns an
// empty string) when ffmpeg does not succeed.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs);

// The same with any maker: made on first use by the POSIX shell command line
// `maker '<path>'` (the path is added as its last argument).
std::string MakeMediaWith(const std::string& name, const std::string& maker);

// The same for a fixture whose bytes the test set-up makes itself (a
// subtitle file, the PGS writer's stream): `content` written once.
std::string WrittenMedia(const std::string& name, const std::string& content);

// The fixture folder as the ffmpeg command-line tool sees it: the makers'
// command lines name other fixtures through it.
std::string MediaDirForMakers();

// Path of the fixture `name` committed in tests/media/ beside its maker.
std::string CommittedMedia(const std::string& name);

}  // namespace velmora::test

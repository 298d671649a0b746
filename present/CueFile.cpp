// Cue file checks before SDL's decoder sees the bytes, and decoding the checked copy in memory.
// SPDX-License-Identifier: MIT
#include "CueFile.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace quorrel {

namespace {

uint32_t U16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1]))
                                             << 8;
}
uint32_t U32(std::string_view b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// Seconds of audio the WAV in `b` can decode to, from its fmt and data chunks; negative when
// the header is unusable. An upper bound for compressed formats: each sample takes at least
// the declared bits per sample (4 for ADPCM) of the data chunk.
double DeclaredSeconds(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return -1;
    uint32_t channels = 0, rate = 0, bits = 0;
    uint64_t data = 0;
    bool haveData = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string_view id = b.substr(at, 4);
        const uint64_t size = U32(b, at + 4);
        const uint64_t present = std::min<uint64_t>(size, b.size() - at - 8);
        if (id == "fmt " && present >= 16) {
            channels = U16(b, at + 10);
            rate = U32(b, at + 12);
            bits = U16(b, at + 22);
        } else if (id == "data") {
            data += present;
            haveData = true;
        }
        at += 8 + size + (size & 1);
    }
    if (!haveData || channels == 0 || rate == 0 || bits == 0) return -1;
    const double frames = double(data) * 8 / (double(channels) * bits);
    return frames / rate;
}

}  // namespace

std::optional<std::string> ReadCueFile(const std::string& path, std::string& why) {
    // Non-blocking, so that opening a pipe returns at once and the check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > MaxCueFileBytes) {
        why = "larger than " + std::to_string(MaxCueFileBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {  // to the end, or one byte past the cap should the file grow meanwhile
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > MaxCueFileBytes) {
            why = "larger than " + std::to_string(MaxCueFileBytes >> 20) + " MiB";
            return std::nullopt;
        }
    }
    const double seconds = DeclaredSeconds(bytes);
    if (seconds < 0) {
        why = "not a usable WAV file";
        return std::nullopt;
    }
    if (seconds > MaxCueSeconds) {
        // Whole seconds as such, others to the hundredth, so that 5.01 s does not read "5 s".
        char said[32];
        std::snprintf(said, sizeof said, seconds == std::floor(seconds) ? "%.0f" : "%.2f",
                      seconds);
        why = std::string("declares ") + said + " s of audio, more than a cue may last";
        return std::nullopt;
    }
    return bytes;
}

std::shared_ptr<const Pcm> DecodeCue(std::string_view bytes, std::string& why) {
    SDL_AudioSpec source{};  // the file's own sample format
    Uint8* raw = nullptr;
    Uint32 rawBytes = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &source,
                        &raw, &rawBytes)) {
        why = SDL_GetError();  // per thread, so the loader's own
        return nullptr;
    }
    struct Freer {
        Uint8* P;
        ~Freer() { SDL_FreeWAV(P); }
    } freeRaw{raw};
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, source.format, source.channels, static_cast<int>(source.freq),
                          AUDIO_S16SYS, CueChannels, CueRate) < 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // The decoder's own idea of the length, in the cue format, as a second guard before the
    // conversion buffer (len_mult times the input) is allocated.
    const double frameBytes = double(SDL_AUDIO_BITSIZE(source.format)) / 8 * source.channels;
    if (frameBytes <= 0 || rawBytes / frameBytes / source.freq > MaxCueSeconds + 1) {
        why = "decodes to more audio than a cue may last";
        return nullptr;
    }
    std::vector<Uint8> work(size_t{rawBytes} * static_cast<size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), raw, rawBytes);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(rawBytes);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        why = SDL_GetError();
        return nullptr;
    }
    const size_t outBytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : rawBytes;
    auto pcm = std::make_shared<Pcm>(outBytes / sizeof(int16_t));
    std::memcpy(pcm->data(), work.data(), pcm->size() * sizeof(int16_t));
    if (pcm->empty()) {
        why = "holds no audio";
        return nullptr;
    }
    return pcm;
}

std::shared_ptr<const Pcm> LoadCue(const std::string& path) {
    std::string why;
    std::shared_ptr<const Pcm> pcm;
    if (const auto bytes = ReadCueFile(path, why)) pcm = DecodeCue(*bytes, why);
    if (!pcm)
        std::fprintf(stderr, "quorrel: %s: %s; playing the default sound\n", path.c_str(),
                     why.c_str());
    return pcm;
}

}  // namespace quorrel

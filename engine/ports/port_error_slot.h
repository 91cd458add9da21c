#pragma once
// The errors one port reported, kept without allocating or locking so that
// any thread may record them (RtMidi calls its error callback on whichever
// thread hit the error, the playback worker included).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvo {

// The first text is copied into a fixed buffer and later ones are only
// counted. The GUI thread reads them.
class PortErrorSlot {
public:
    void record(const char* text, std::size_t size) noexcept;

    std::uint64_t count() const noexcept { return count_.load(std::memory_order_acquire); }
    // The first recorded text, once: true and the text on the first call
    // after an error was recorded, false afterwards. Thread: one reader.
    bool take_first_unreported(std::string& text);

private:
    std::atomic<std::uint64_t> count_{0};
    std::atomic<int> state_{0};  // 0 empty, 1 being written, 2 holds the first text
    bool reported_ = false;
    char text_[200] = {};
    std::size_t size_ = 0;
};

}  // namespace tolvo

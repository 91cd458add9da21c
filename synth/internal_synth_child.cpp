#include "synth/internal_synth_child.h"

namespace tolvo {

std::unique_ptr<InternalSynthChild> InternalSynthChild::start(const std::string&, std::chrono::milliseconds,
                                                              StartResult& result) {
    result.status = StartStatus::failed;
    result.error = "internal synthesizer not built yet";
    return nullptr;
}

}  // namespace tolvo

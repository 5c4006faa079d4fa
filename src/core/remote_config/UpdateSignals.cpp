/*
 * Forwards signals and errors from several owned streams into one, counting finished inputs to
 * decide when the combined stream ends.
 */
#include "core/remote_config/UpdateSignals.h"

namespace tw {

MergedSignals::MergedSignals(std::vector<std::unique_ptr<UpdateSignals>> inputs) : inputs_(std::move(inputs)) {
    for (const auto& input : inputs_) {
        connect(input.get(), &UpdateSignals::signalled, this, [this] { emitSignal(); });
        connect(input.get(), &UpdateSignals::failed, this, [this](const QString& e) { emitError(e); });
        // An input that has already ended will not emit ended again, so it is counted here.
        if (input->isEnded()) {
            ++endedInputs_;
        } else {
            connect(input.get(), &UpdateSignals::ended, this, [this] { inputEnded(); });
        }
    }
    // Also true for an empty list, where the stream ends during construction, before a caller can
    // connect to ended.
    if (endedInputs_ == inputs_.size()) {
        end();
    }
}

MergedSignals::~MergedSignals() {
    // Disconnecting first keeps a dying input from calling back into this object.
    for (auto& input : inputs_) {
        if (input) {
            input->disconnect(this);
            input.reset();
        }
    }
}

void MergedSignals::inputEnded() {
    if (++endedInputs_ == inputs_.size()) {
        end();
    }
}

std::unique_ptr<UpdateSignals> mergeUpdates(std::vector<std::unique_ptr<UpdateSignals>> inputs) {
    return std::make_unique<MergedSignals>(std::move(inputs));
}

} // namespace tw

#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace tw {

// A stream of signals without value: "something may have changed". Owning
// the object is listening to it; destroying it cancels the subscription.
class UpdateSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isEnded() const { return ended_; }

Q_SIGNALS:
    void signalled();
    void failed(const QString& error);
    void ended();

protected:
    void emitSignal() {
        if (!ended_) {
            Q_EMIT signalled();
        }
    }
    void emitError(const QString& error) {
        if (!ended_) {
            Q_EMIT failed(error);
        }
    }
    void end() {
        if (!ended_) {
            ended_ = true;
            Q_EMIT ended();
        }
    }

private:
    bool ended_ = false;
};

// The signals of a sender's signal, ending when the sender is destroyed.
class ChannelSignals final : public UpdateSignals {
    Q_OBJECT
public:
    template <typename Sender, typename Signal>
    ChannelSignals(const Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { emitSignal(); });
        connect(sender, &QObject::destroyed, this, [this] { end(); });
    }
};

// Hand-fed signals, for callers that drive a stream themselves (and tests).
class ManualSignals final : public UpdateSignals {
    Q_OBJECT
public:
    using UpdateSignals::UpdateSignals;
    void send() { emitSignal(); }
    void sendError(const QString& error) { emitError(error); }
    void close() { end(); }
};

// One stream carrying every signal and error of every input; it ends once
// all inputs have ended. Destroying it cancels the inputs in list order.
class MergedSignals final : public UpdateSignals {
    Q_OBJECT
public:
    explicit MergedSignals(std::vector<std::unique_ptr<UpdateSignals>> inputs);
    ~MergedSignals() override;

private:
    void inputEnded();
    std::vector<std::unique_ptr<UpdateSignals>> inputs_;
    std::size_t endedInputs_ = 0;
};

std::unique_ptr<UpdateSignals> mergeUpdates(std::vector<std::unique_ptr<UpdateSignals>> inputs);

} // namespace tw

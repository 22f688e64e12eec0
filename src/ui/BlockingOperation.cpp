#include "ui/BlockingOperation.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>

#include <utility>

namespace kp {
namespace {

struct State {
    QList<BlockingOperation*> running; // innermost last
    std::function<void()> heldClose;
    bool closeQueued = false; // held, and on its way to the event loop
};

State& Shared()
{
    static State state;
    return state;
}

} // namespace

BlockingOperation::BlockingOperation(std::function<void()> onCloseRequested)
    : m_onCloseRequested(std::move(onCloseRequested))
{
    Shared().running.append(this);
    // A close already held (an operation started from the work of another)
    // concerns this one too.
    if (IsCloseHeld() && m_onCloseRequested)
        std::exchange(m_onCloseRequested, nullptr)();
}

BlockingOperation::~BlockingOperation()
{
    State& state = Shared();
    state.running.removeOne(this);
    if (!state.running.isEmpty() || !state.heldClose)
        return;
    // Not from here: the work that ends may still be unwinding. The event
    // loop runs it once that work has returned.
    auto carryOut = std::exchange(state.heldClose, nullptr);
    if (auto* app = QCoreApplication::instance()) {
        state.closeQueued = true;
        QMetaObject::invokeMethod(
            app,
            [carryOut = std::move(carryOut)] {
                Shared().closeQueued = false;
                carryOut();
            },
            Qt::QueuedConnection);
    }
}

bool BlockingOperation::IsRunning()
{
    return !Shared().running.isEmpty();
}

bool BlockingOperation::HoldClose(std::function<void()> carryOut)
{
    State& state = Shared();
    if (state.running.isEmpty())
        return false;
    state.heldClose = std::move(carryOut);
    // A copy: stopping one operation may end (and remove) another.
    const QList<BlockingOperation*> running = state.running;
    for (BlockingOperation* operation : running) {
        if (state.running.contains(operation) && operation->m_onCloseRequested)
            std::exchange(operation->m_onCloseRequested, nullptr)();
    }
    return true;
}

bool BlockingOperation::IsCloseHeld()
{
    return static_cast<bool>(Shared().heldClose);
}

bool BlockingOperation::IsClosePending()
{
    return IsCloseHeld() || Shared().closeQueued;
}

} // namespace kp

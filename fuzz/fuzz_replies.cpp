// Feeds arbitrary bytes, in arbitrary reads, through a window's reading of
// replies: decoding and the NUL cut of each block, framing with its
// completion waits, keyword and fields, and the handler of every reply.
//
// An input is a plan, up to its first NUL byte, then the bytes the server
// sends. Each plan byte is one step: 0xFF a completion wait that runs out,
// 0xFE "the connection stays open at the end" (waits past the last byte run
// out instead of finding the connection closed), any other value a block of
// that many bytes. Bytes left after the plan come as one last block. A block
// that arrives while no read is waiting for more starts the next read, as
// the next readyRead() would.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "isolatedenvironment.h"
#include "replyreader.h"
#include "timeentry.h"

namespace {

constexpr unsigned char kRunsOut = 0xFF;
constexpr unsigned char kStaysOpen = 0xFE;
// The window and Qt hold some 25 MB between inputs; a heap far past that
// has grown with the inputs, even if no single one leaked.
constexpr size_t kLiveHeapLimit = size_t(256) << 20;

// Every dialog a handler opens is answered as soon as it shows, so the
// modal loops of the handlers end by themselves; no timer is involved.
class DialogAnswerer : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
        return false;
    }
};

// Qt's warnings (the offscreen platform's among them) would flood the
// output; fatal messages still abort.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

TimeEntry *window = nullptr;

struct Step
{
    bool runsOut = false;
    QByteArray block;
};

void dispatch(const QStringList &messages)
{
    for (const QString &message : messages)
        window->handleMessage(message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Before the application: HOME and the XDG folders point at a fresh
    // temporary folder, so the settings start empty (no punch program) and
    // nothing of the user's is touched.
    static testsupport::IsolatedEnvironment environment;
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "fuzz_replies";
    static char *argv[] = {name, nullptr};
    auto *app = new QApplication(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    app->installEventFilter(new DialogAnswerer);
    // Never connected: every request a handler makes is dropped unsent.
    window = new TimeEntry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    size_t planEnd = 0;
    while (planEnd < size && data[planEnd] != 0)
        ++planEnd;
    size_t offset = planEnd < size ? planEnd + 1 : size;

    std::deque<Step> steps;
    bool staysOpen = false;
    for (size_t i = 0; i < planEnd; ++i) {
        if (data[i] == kRunsOut) {
            steps.push_back({true, {}});
        } else if (data[i] == kStaysOpen) {
            staysOpen = true;
        } else if (offset < size) {
            const size_t length = std::min<size_t>(data[i], size - offset);
            steps.push_back({false, QByteArray(bytes + offset, qsizetype(length))});
            offset += length;
        }
    }
    if (offset < size)
        steps.push_back({false, QByteArray(bytes + offset, qsizetype(size - offset))});

    const auto waitForMore = [&](QByteArray &more, int) {
        if (steps.empty())
            return staysOpen ? protocol::WaitOutcome::RanOut : protocol::WaitOutcome::Closed;
        Step step = std::move(steps.front());
        steps.pop_front();
        if (step.runsOut)
            return protocol::WaitOutcome::RanOut;
        more = std::move(step.block);
        return protocol::WaitOutcome::MoreBytes;
    };

    while (!steps.empty()) {
        Step first = std::move(steps.front());
        steps.pop_front();
        // A wait that runs out outside a read has nothing to wait for.
        if (first.runsOut)
            continue;
        dispatch(protocol::readReplies(first.block, waitForMore).messages);
        // What the event loop does between two reads: answer dialogs left
        // open (the login dialog), run due timers, delete what was released.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (__sanitizer_get_current_allocated_bytes() > kLiveHeapLimit) {
        std::fprintf(stderr, "live heap past %zu bytes\n", kLiveHeapLimit);
        std::abort();
    }
    return 0;
}

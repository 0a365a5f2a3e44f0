#include "serverselector.h"

#include "bonjourservicebrowser.h"
#include "discoverybounds.h"
#include "hostlookup.h"
#include "ui_serverselector.h"

#include <QDeadlineTimer>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QVariant>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

namespace {

// Waits until one of the descriptors has something to read, at most until
// the deadline; marks the readable ones.
bool waitReadable(std::vector<pollfd> &fds, const QDeadlineTimer &deadline)
{
    for (;;) {
        const int ready = poll(fds.data(), nfds_t(fds.size()), int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

struct serverSelector::Resolve
{
    BonjourRecord record;
    DNSServiceRef ref = nullptr;
    QList<QVariant> *context = nullptr;
    int fd = -1;
    QDeadlineTimer deadline;
    // Made once the resolve outlives the pass that started it.
    QSocketNotifier *notifier = nullptr;
    // Set by the first reply; only that one counts.
    bool answered = false;
    // Processing failed: nothing more will come.
    bool broken = false;
    bool ok = false;
    QByteArray host;
    quint16 port = 0;
};

serverSelector::serverSelector(QWidget *parent)
    : QDialog(parent), ui(new Ui_serverSelector),
      keptAnswers(discoverybounds::kRetryFailedAfterMs)
{
    ui->setupUi(this);
    lateDeadline.setSingleShot(true);
    connect(&lateDeadline, &QTimer::timeout, this, &serverSelector::lateEvent);
    ui->twSelectionType->setCurrentIndex(0);

    auto *browser = new BonjourServiceBrowser(this);
    connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            &serverSelector::updateServers);
    browser->browseForServiceType(QStringLiteral("_Quorvel._tcp"));
}

serverSelector::~serverSelector()
{
    for (Resolve &resolve : resolves)
        release(resolve);
    delete ui;
}

void serverSelector::on_lwServers_doubleClicked(QModelIndex index)
{
    on_lwServers_clicked(index);
    on_buttonBox_accepted();
}

void serverSelector::on_buttonBox_accepted()
{
    if (ui->twSelectionType->currentIndex() == 1) {
        currentServer.name = QStringLiteral("Manual");
        currentServer.address = ui->leManualEntry->text();
        currentServer.port = quint16(ui->sbPortNumber->value());
    }

    if (!currentServer.address.isEmpty()) {
        emit serverSelected(currentServer, this);
        return;
    }

    QMessageBox::critical(this, QStringLiteral("Quorvel Server"),
                          QStringLiteral("No server selected!"), QMessageBox::Ok,
                          QMessageBox::NoButton);
}

void serverSelector::on_lwServers_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;

    currentServer.name = index.data(Qt::DisplayRole).toString();
    currentServer.address = index.data(Qt::UserRole).toString();
    currentServer.port = quint16(index.data(Qt::UserRole + 1).toUInt());
}

void serverSelector::updateServers(const QList<BonjourRecord> &list)
{
    ui->lwServers->clear();

    // Only records not resolved yet are resolved, all those of one round
    // together; a record that fails lets the next one of the same name be
    // tried. What has not answered within a short wait goes on from the
    // event loop, so a slow or silent service does not hold the window.
    records = list;
    keptAnswers.keepOnly(list);
    for (auto it = resolves.begin(); it != resolves.end();) {
        if (list.contains(it->record)) {
            ++it;
        } else {
            release(*it);
            it = resolves.erase(it);
        }
    }
    advance(QDeadlineTimer(discoverybounds::kResolveWaitInPassMs));
    showEntries();
}

void serverSelector::advance(const QDeadlineTimer &waitUntil)
{
    do {
        startResolves();
        waitForReplies(waitUntil);
    } while (finishResolves());

    qint64 next = -1;
    for (Resolve &resolve : resolves) {
        const qint64 left = resolve.deadline.remainingTime();
        next = next < 0 ? left : std::min(next, left);
        if (!resolve.notifier) {
            // The descriptor stays readable until processed, so the notifier
            // fires again for anything left over.
            Resolve *r = &resolve;
            r->notifier = new QSocketNotifier(r->fd, QSocketNotifier::Read, this);
            connect(r->notifier, &QSocketNotifier::activated, this, [this, r] {
                // Another resolve's handling may have processed this one's
                // reply since the event loop saw it; processing with nothing
                // to read would block.
                std::vector<pollfd> fd{{r->fd, POLLIN, 0}};
                if (!r->answered && !r->broken && waitReadable(fd, QDeadlineTimer(0))
                    && DNSServiceProcessResult(r->ref) != kDNSServiceErr_NoError)
                    r->broken = true;
                lateEvent();
            });
        }
    }
    if (next >= 0)
        lateDeadline.start(int(std::max<qint64>(next, 0)));
    else
        lateDeadline.stop();
}

void serverSelector::startResolves()
{
    for (const BonjourRecord &record : keptAnswers.toResolve(records, nowMs())) {
        Resolve resolve;
        resolve.record = record;
        resolve.context = new QList<QVariant>;
        resolve.context->append(qlonglong(reinterpret_cast<quintptr>(this)));
        resolve.context->append(record.serviceName);

        const QByteArray name = record.serviceName.toUtf8();
        const QByteArray type = record.registeredType.toUtf8();
        const QByteArray domain = record.replyDomain.toUtf8();
        DNSServiceErrorType err =
            DNSServiceResolve(&resolve.ref, 0, 0, name.constData(), type.constData(),
                              domain.constData(), processDNSResolve, resolve.context);
        if (err != kDNSServiceErr_NoError) {
            delete resolve.context;
            keptAnswers.failed(record, nowMs());
            continue;
        }
        // Without a descriptor there is nothing to wait on, and processing
        // might block for ever: it fails at once.
        resolve.fd = DNSServiceRefSockFD(resolve.ref);
        resolve.deadline = QDeadlineTimer(discoverybounds::kResolveReplyWaitMs);
        keptAnswers.started(record);
        resolves.push_back(resolve);
    }
}

void serverSelector::waitForReplies(const QDeadlineTimer &until)
{
    // A readable descriptor need not mean the reply: the library may have
    // other traffic of its own to process first.
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Resolve *> which;
        for (Resolve &resolve : resolves) {
            if (!resolve.answered && !resolve.broken && resolve.fd >= 0) {
                fds.push_back({resolve.fd, POLLIN, 0});
                which.push_back(&resolve);
            }
        }
        if (fds.empty() || !waitReadable(fds, until))
            return;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (DNSServiceProcessResult(which[k]->ref) != kDNSServiceErr_NoError)
                which[k]->broken = true;
        }
    }
}

bool serverSelector::finishResolves()
{
    std::vector<Resolve> done;
    for (auto it = resolves.begin(); it != resolves.end();) {
        if (it->answered || it->broken || it->fd < 0 || it->deadline.hasExpired()) {
            release(*it);
            done.push_back(*it);
            it = resolves.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty())
        return false;

    QList<QByteArray> hosts;
    for (const Resolve &resolve : done) {
        if (resolve.ok)
            hosts.append(resolve.host);
    }
    const QStringList addresses =
        lookupIPv4Addresses(hosts, discoverybounds::kHostLookupWaitMs);
    int next = 0;
    for (const Resolve &resolve : done) {
        const QString address = resolve.ok ? addresses.value(next++) : QString();
        if (address.isEmpty())
            keptAnswers.failed(resolve.record, nowMs());
        else
            keptAnswers.answered(resolve.record, {address, resolve.port});
    }
    return true;
}

void serverSelector::release(Resolve &resolve)
{
    if (resolve.notifier) {
        // Its descriptor goes with the reference; it may be the sender.
        resolve.notifier->setEnabled(false);
        resolve.notifier->deleteLater();
        resolve.notifier = nullptr;
    }
    if (resolve.ref)
        DNSServiceRefDeallocate(resolve.ref);
    resolve.ref = nullptr;
    delete resolve.context;
    resolve.context = nullptr;
}

void serverSelector::lateEvent()
{
    const int before = ui->lwServers->count();
    advance(QDeadlineTimer(0));
    const QList<KeptAnswers::Entry> entries = keptAnswers.entries(records);
    if (entries.size() == before)
        return;
    ui->lwServers->clear();
    showEntries();
}

void serverSelector::showEntries()
{
    for (const KeptAnswers::Entry &entry : keptAnswers.entries(records)) {
        auto *item = new QListWidgetItem(entry.name, nullptr);
        item->setData(Qt::UserRole, entry.answer.address);
        item->setData(Qt::UserRole + 1, int(entry.answer.port));
        addServer(item);
    }
}

void serverSelector::addServer(QListWidgetItem *item)
{
    ui->lwServers->insertItem(ui->lwServers->count(), item);
}

void DNSSD_API serverSelector::processDNSResolve(DNSServiceRef, DNSServiceFlags, uint32_t,
                                                 DNSServiceErrorType errorCode, const char *,
                                                 const char *hostTarget, uint16_t port,
                                                 uint16_t, const unsigned char *,
                                                 void *context)
{
    const auto *data = static_cast<const QList<QVariant> *>(context);
    auto *dialog = reinterpret_cast<serverSelector *>(quintptr(data->at(0).toLongLong()));
    const QString serviceName = data->at(1).toString();

    // The host is looked up once the replies at hand are in, all together.
    for (Resolve &resolve : dialog->resolves) {
        if (resolve.record.serviceName != serviceName || resolve.answered)
            continue;
        resolve.answered = true;
        if (errorCode == kDNSServiceErr_NoError && hostTarget) {
            resolve.ok = true;
            resolve.host = QByteArray(hostTarget);
            resolve.port = ntohs(port);
        }
        return;
    }
}

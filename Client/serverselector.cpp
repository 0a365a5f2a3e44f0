#include "serverselector.h"

#include "bonjourservicebrowser.h"
#include "discoverybounds.h"
#include "hostlookup.h"
#include "ui_serverselector.h"

#include <QDeadlineTimer>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QVariant>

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
    // Set by the first reply; only that one counts.
    bool answered = false;
    bool ok = false;
    QByteArray host;
    quint16 port = 0;
};

serverSelector::serverSelector(QWidget *parent)
    : QDialog(parent), ui(new Ui_serverSelector),
      keptAnswers(discoverybounds::kRetryFailedAfterMs)
{
    ui->setupUi(this);
    ui->twSelectionType->setCurrentIndex(0);

    auto *browser = new BonjourServiceBrowser(this);
    connect(browser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            &serverSelector::updateServers);
    browser->browseForServiceType(QStringLiteral("_Quorvel._tcp"));
}

serverSelector::~serverSelector()
{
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
    // together, so a pass waits about as long as its slowest reply. A
    // record that failed lets the next one of the same name be tried.
    keptAnswers.keepOnly(list);
    for (;;) {
        const QList<BonjourRecord> next = keptAnswers.toResolve(list, nowMs());
        if (next.isEmpty())
            break;
        resolveTogether(next);
    }

    for (const KeptAnswers::Entry &entry : keptAnswers.entries(list)) {
        auto *item = new QListWidgetItem(entry.name, nullptr);
        item->setData(Qt::UserRole, entry.answer.address);
        item->setData(Qt::UserRole + 1, int(entry.answer.port));
        addServer(item);
    }
}

void serverSelector::resolveTogether(const QList<BonjourRecord> &records)
{
    QList<Resolve> started;
    for (const BonjourRecord &record : records) {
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
        resolve.fd = DNSServiceRefSockFD(resolve.ref);
        started.append(resolve);
    }

    // A readable descriptor need not mean the reply: the library may have
    // other traffic of its own to process first. Without a descriptor there
    // is nothing to wait on, and processing might block for ever.
    resolves = &started;
    const QDeadlineTimer deadline(discoverybounds::kResolveReplyWaitMs);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<int> which;
        for (int i = 0; i < started.size(); ++i) {
            if (!started[i].answered && started[i].fd >= 0) {
                fds.push_back({started[i].fd, POLLIN, 0});
                which.push_back(i);
            }
        }
        if (fds.empty() || !waitReadable(fds, deadline))
            break;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Resolve &resolve = started[which[k]];
            if (DNSServiceProcessResult(resolve.ref) != kDNSServiceErr_NoError)
                resolve.fd = -1;
        }
    }
    resolves = nullptr;

    QList<QByteArray> hosts;
    for (Resolve &resolve : started) {
        DNSServiceRefDeallocate(resolve.ref);
        resolve.ref = nullptr;
        delete resolve.context;
        resolve.context = nullptr;
        if (resolve.ok)
            hosts.append(resolve.host);
    }

    const QStringList addresses =
        lookupIPv4Addresses(hosts, discoverybounds::kHostLookupWaitMs);
    int next = 0;
    for (const Resolve &resolve : started) {
        const QString address = resolve.ok ? addresses.value(next++) : QString();
        if (address.isEmpty())
            keptAnswers.failed(resolve.record, nowMs());
        else
            keptAnswers.answered(resolve.record, {address, resolve.port});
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
    if (!dialog->resolves)
        return;

    // The host is looked up once the round's replies are in, all together.
    for (Resolve &resolve : *dialog->resolves) {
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

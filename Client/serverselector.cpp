#include "serverselector.h"

#include "bonjourservicebrowser.h"
#include "hostlookup.h"
#include "ui_serverselector.h"

#include <QDeadlineTimer>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QVariant>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

namespace {

// DNSServiceProcessResult blocks until the library has something to hand
// over, and the resolves run on the GUI thread: a service that never
// answers must not hang the window.
constexpr int kResolveReplyWaitMs = 5000;

// Waits until the reference's descriptor has something to read, at most
// until the deadline.
bool waitReadable(int fd, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

serverSelector::serverSelector(QWidget *parent) : QDialog(parent), ui(new Ui_serverSelector)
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

    for (const BonjourRecord &record : list) {
        if (!ui->lwServers->findItems(record.serviceName, Qt::MatchExactly).isEmpty())
            continue;

        auto *context = new QList<QVariant>;
        context->append(qlonglong(reinterpret_cast<quintptr>(this)));
        context->append(record.serviceName);

        const QByteArray name = record.serviceName.toUtf8();
        const QByteArray type = record.registeredType.toUtf8();
        const QByteArray domain = record.replyDomain.toUtf8();
        DNSServiceErrorType err =
            DNSServiceResolve(&resolveRef, 0, 0, name.constData(), type.constData(),
                              domain.constData(), processDNSResolve, context);
        if (err == kDNSServiceErr_NoError) {
            // A readable descriptor need not mean the reply: the library may
            // have other traffic of its own to process first.
            resolveAnswered = false;
            const int fd = DNSServiceRefSockFD(resolveRef);
            const QDeadlineTimer deadline(kResolveReplyWaitMs);
            while (!resolveAnswered && fd >= 0 && waitReadable(fd, deadline)) {
                if (DNSServiceProcessResult(resolveRef) != kDNSServiceErr_NoError)
                    break;
            }
            DNSServiceRefDeallocate(resolveRef);
        }
        resolveRef = nullptr;

        delete context;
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
    // Only the first reply of a resolve counts.
    if (dialog->resolveAnswered)
        return;
    dialog->resolveAnswered = true;

    if (errorCode != kDNSServiceErr_NoError)
        return;

    const QString address = lookupIPv4Address(hostTarget);
    if (address.isEmpty())
        return;

    const QString serviceName = data->at(1).toString();

    auto *item = new QListWidgetItem(serviceName, nullptr);
    item->setData(Qt::UserRole, address);
    item->setData(Qt::UserRole + 1, int(ntohs(port)));
    dialog->addServer(item);
}

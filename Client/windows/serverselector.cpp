/*
 * Lets the user pick a server, either from Bonjour services of type "_Quorvel._tcp" or typed in by
 * hand, and emits serverSelected with that server and the dialog. The browser's record lists go to
 * the resolver. The list is redrawn from the resolver's entries whenever the browser or the
 * resolver reports a change. Each item carries its address under Qt::UserRole and its port under
 * Qt::UserRole + 1. A click copies these into currentServer, while OK on the manual tab overwrites
 * it with the typed values.
 */
#include "serverselector.h"

#include "bonjourservicebrowser.h"
#include "boxtext.h"
#include "hostlookup.h"
#include "serviceresolver.h"
#include "ui_serverselector.h"

#include <QListWidgetItem>
#include <QMessageBox>
#include <QVariant>

serverSelector::serverSelector(QWidget *parent)
    : QDialog(parent), ui(new Ui_serverSelector),
      resolver(new ServiceResolver(HostLookup::shared(), this))
{
    ui->setupUi(this);
    // Tab 0 is the discovered list; index 1 is manual entry, as on_buttonBox_accepted checks.
    ui->twSelectionType->setCurrentIndex(0);
    connect(resolver, &ServiceResolver::entriesChanged, this, &serverSelector::answersChanged);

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
    // A double-click selects the row first, so OK acts on that row rather than on an earlier
    // click.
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
        // The dialog stays shown and passes itself along, so the receiver decides whether to hide
        // it (on success) or show it again.
        emit serverSelected(currentServer, this);
        return;
    }

    // An empty address covers both no click on the list and an empty manual field.
    QMessageBox::critical(this, boxtext::kServerTitle,
                          QStringLiteral("No server selected!"), QMessageBox::Ok,
                          QMessageBox::NoButton);
}

void serverSelector::on_lwServers_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;

    currentServer.name = index.data(Qt::DisplayRole).toString();
    currentServer.address = index.data(Qt::UserRole).toString();
    // The port was stored as an int, and here it is read back unsigned and narrowed to quint16.
    currentServer.port = quint16(index.data(Qt::UserRole + 1).toUInt());
}

void serverSelector::updateServers(const QList<BonjourRecord> &list)
{
    // Cleared before each redraw, so entries are not listed twice. A row clicked earlier still
    // stays in currentServer after it vanishes from the list.
    ui->lwServers->clear();

    // Only records not resolved yet are resolved; their entries come as
    // their answers do, so a slow or silent service does not hold the window.
    resolver->setRecords(list);
    showEntries();
}

void serverSelector::answersChanged()
{
    ui->lwServers->clear();
    showEntries();
}

void serverSelector::showEntries()
{
    for (const KeptAnswers::Entry &entry : resolver->entries()) {
        // Created without a list; addServer then hands it to the list, which takes ownership.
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

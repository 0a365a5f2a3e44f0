// Loaded into the real client as a Qt generic plugin (QT_QPA_GENERIC_PLUGINS
// "quorveldriver:<plan>"), it plays the user from inside the process: it
// answers every message box with its default button, cancels the selection
// dialog and, for the plan "logout", runs Logout once the main window shows.
// The plan "netfail" punches and reconnects when the test asks, by files in
// QUORVEL_DRIVER_DIR: "punch", and "reconnect" holding "host port".
// Each step goes to standard output as one line, so the test can follow.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QWidget *visibleWindowOf(const char *className)
{
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->isVisible() && candidate->inherits(className))
            return candidate;
    }
    return nullptr;
}

class Driver : public QObject
{
public:
    explicit Driver(const QString &plan) : plan(plan)
    {
        connect(&poll, &QTimer::timeout, this, &Driver::step);
        poll.start(20);
        connect(qApp, &QCoreApplication::aboutToQuit, this, [] { report("quit"); });
    }

private:
    // Takes the test's request `name`, with its text, if it is there.
    static bool takeRequest(const QString &name, QByteArray *text = nullptr)
    {
        QFile request(QDir(qEnvironmentVariable("QUORVEL_DRIVER_DIR")).filePath(name));
        if (!request.open(QIODevice::ReadOnly))
            return false;
        if (text)
            *text = request.readAll().trimmed();
        request.remove();
        return true;
    }

    void networkFailureStep()
    {
        if (auto *box = qobject_cast<QMessageBox *>(visibleWindowOf("QMessageBox"))) {
            report("box " + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            if (QAbstractButton *button = box->defaultButton())
                button->click();
            return;
        }
        if (QWidget *main = visibleWindowOf("TimeEntry")) {
            auto *punch = main->findChild<QPushButton *>(QStringLiteral("bPunch"));
            if (!punch)
                return;
            if (!ready && punch->isEnabled() && punch->text() == QLatin1String("Punch in")) {
                ready = true;
                report("ready");
            }
            if (ready && takeRequest(QStringLiteral("punch"))) {
                report("punch");
                punch->click();
            }
            return;
        }
        if (QWidget *selector = visibleWindowOf("serverSelector")) {
            if (ready) {
                ready = false;
                report("selector");
            }
            QByteArray server;
            if (!takeRequest(QStringLiteral("reconnect"), &server))
                return;
            const QList<QByteArray> parts = server.split(' ');
            auto *tabs = selector->findChild<QTabWidget *>(QStringLiteral("twSelectionType"));
            auto *host = selector->findChild<QLineEdit *>(QStringLiteral("leManualEntry"));
            auto *port = selector->findChild<QSpinBox *>(QStringLiteral("sbPortNumber"));
            auto *buttons = selector->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!tabs || !host || !port || !buttons || parts.size() != 2)
                return;
            tabs->setCurrentIndex(1);
            host->setText(QString::fromLatin1(parts.at(0)));
            port->setValue(parts.at(1).toInt());
            report("reconnect");
            buttons->button(QDialogButtonBox::Ok)->click();
        }
    }

    void step()
    {
        if (plan == QLatin1String("netfail")) {
            networkFailureStep();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(visibleWindowOf("QMessageBox"))) {
            report("box " + box->text());
            QAbstractButton *button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().constFirst();
            if (button)
                button->click();
            return;
        }
        if (QWidget *main = visibleWindowOf("TimeEntry"); main && !shown) {
            shown = true;
            report("shown");
            if (plan == QLatin1String("logout")) {
                QPointer<QWidget> window = main;
                // Logout runs its dialog modally: not from inside this step.
                QTimer::singleShot(0, this, [window] {
                    if (!window)
                        return;
                    if (auto *logout = window->findChild<QAction *>(QStringLiteral("actionLogout"))) {
                        report("logout");
                        logout->trigger();
                    }
                });
            }
            return;
        }
        if (QWidget *selector = visibleWindowOf("serverSelector")) {
            // At start-up the dialog is cancelled at once; otherwise only the
            // one that follows the main window.
            if (plan != QLatin1String("startup") && !shown)
                return;
            auto *buttons = selector->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (QPushButton *cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr) {
                report("cancel");
                cancel->click();
            }
        }
    }

    QString plan;
    QTimer poll;
    bool shown = false;
    bool ready = false;
};

} // namespace

class ProcessDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "processdriver.json")

public:
    QObject *create(const QString &, const QString &plan) override { return new Driver(plan); }
};

#include "processdriver.moc"

/*
 * Declares the preferences dialog: it fills its widgets from its own store object when built, and
 * writes them back only when OK is pressed and the save succeeds.
 */
#ifndef PREFERENCES_H
#define PREFERENCES_H

#include <QDialog>

#include "ui_preferences.h"

class QSettings;

class preferences : public QDialog, private Ui::preferences
{
    Q_OBJECT

public:
    explicit preferences(QWidget *parent = nullptr);
    ~preferences() override;

private slots:
    void on_bClearServer_clicked();
    void on_cbRunCommand_toggled(bool checked);
    void on_bSelect_clicked();
    void on_buttonBox_accepted();

private:
    QSettings *settings;
};

#endif

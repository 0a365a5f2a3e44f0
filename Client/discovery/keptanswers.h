#ifndef KEPTANSWERS_H
#define KEPTANSWERS_H

#include <QList>
#include <QString>

#include "bonjourrecord.h"

// What one selection dialog has learnt about the records it was given: the
// address and port of each record that resolved, and when each record that
// did not was last tried. Answers live as long as their record is listed.
class KeptAnswers
{
public:
    struct Answer
    {
        QString address;
        quint16 port = 0;
    };

    struct Entry
    {
        QString name;
        Answer answer;
    };

    explicit KeptAnswers(qint64 retryFailedAfterMs);

    // Forgets every record that the list no longer holds.
    void keepOnly(const QList<BonjourRecord> &list);

    // The records to resolve next, in list order: for each name that has no
    // answer yet and none of whose records is being resolved, its first
    // record that has neither an answer nor a failure younger than the retry
    // time. Once each of these has been started, answered or failed, a
    // further call names the next in line.
    QList<BonjourRecord> toResolve(const QList<BonjourRecord> &list, qint64 nowMs) const;

    // The record's resolve is under way.
    void started(const BonjourRecord &record);
    void answered(const BonjourRecord &record, const Answer &answer);
    void failed(const BonjourRecord &record, qint64 nowMs);

    // One entry per name, in list order: the first record of that name with
    // an answer.
    QList<Entry> entries(const QList<BonjourRecord> &list) const;

private:
    struct Kept
    {
        BonjourRecord record;
        bool ok = false;
        bool running = false;
        Answer answer;
        qint64 failedAtMs = 0;
    };

    const Kept *find(const BonjourRecord &record) const;
    Kept &slot(const BonjourRecord &record);

    qint64 retryFailedAfterMs;
    QList<Kept> kept;
};

#endif

/*
 * Keeps the state of each browse record: whether an answer is held, whether a resolve is running,
 * and when it last failed. Records are matched on all three fields, but planning and listing go by
 * service name. So records that share a name get one resolve at a time and one entry. Each search
 * scans the list from the start.
 */
#include "keptanswers.h"

#include <QSet>

KeptAnswers::KeptAnswers(qint64 retryAfterMs) : retryFailedAfterMs(retryAfterMs) {}

void KeptAnswers::keepOnly(const QList<BonjourRecord> &list)
{
    kept.removeIf([&list](const Kept &k) { return !list.contains(k.record); });
}

QList<BonjourRecord> KeptAnswers::toResolve(const QList<BonjourRecord> &list,
                                            qint64 nowMs) const
{
    QSet<QString> done;
    QList<BonjourRecord> next;
    for (const BonjourRecord &record : list) {
        if (done.contains(record.serviceName))
            continue;
        const Kept *k = find(record);
        // An answer or a running resolve settles the whole name, so later records of that name are
        // skipped.
        if (k && (k->ok || k->running)) {
            done.insert(record.serviceName);
            continue;
        }
        // A recent failure skips only this record, not its name. For example, a record that failed
        // at 10000 with a retry time of 30000 is skipped until 40000, and the next record of the
        // same name can be chosen meanwhile.
        if (k && nowMs - k->failedAtMs < retryFailedAfterMs)
            continue;
        done.insert(record.serviceName);
        next.append(record);
    }
    return next;
}

void KeptAnswers::started(const BonjourRecord &record)
{
    Kept &k = slot(record);
    k.ok = false;
    k.running = true;
}

void KeptAnswers::answered(const BonjourRecord &record, const Answer &answer)
{
    Kept &k = slot(record);
    k.running = false;
    k.ok = true;
    k.answer = answer;
}

void KeptAnswers::failed(const BonjourRecord &record, qint64 nowMs)
{
    Kept &k = slot(record);
    k.ok = false;
    k.running = false;
    k.answer = Answer();
    k.failedAtMs = nowMs;
}

QList<KeptAnswers::Entry> KeptAnswers::entries(const QList<BonjourRecord> &list) const
{
    QSet<QString> listed;
    QList<Entry> result;
    for (const BonjourRecord &record : list) {
        if (listed.contains(record.serviceName))
            continue;
        const Kept *k = find(record);
        if (!k || !k->ok)
            continue;
        listed.insert(record.serviceName);
        result.append({record.serviceName, k->answer});
    }
    return result;
}

const KeptAnswers::Kept *KeptAnswers::find(const BonjourRecord &record) const
{
    for (const Kept &k : kept) {
        if (k.record == record)
            return &k;
    }
    return nullptr;
}

KeptAnswers::Kept &KeptAnswers::slot(const BonjourRecord &record)
{
    for (Kept &k : kept) {
        if (k.record == record)
            return k;
    }
    // New records are appended, so they stay in the order they were first seen.
    kept.append({record, false, false, Answer(), 0});
    return kept.last();
}

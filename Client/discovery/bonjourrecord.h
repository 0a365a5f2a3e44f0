/*
 * Declares the value type that names one browsed service instance by service name, registered type
 * and reply domain. Equality compares all three fields, and the metatype declaration lets a
 * QVariant hold a record.
 */
#ifndef BONJOURRECORD_H
#define BONJOURRECORD_H

#include <QList>
#include <QMetaType>
#include <QString>

// One service instance as a DNS-SD browse reply names it.
class BonjourRecord
{
public:
    BonjourRecord() = default;
    BonjourRecord(const char *name, const char *regType, const char *domain);

    bool operator==(const BonjourRecord &other) const;
    bool operator!=(const BonjourRecord &other) const { return !(*this == other); }

    QString serviceName;
    QString registeredType;
    QString replyDomain;
};

Q_DECLARE_METATYPE(BonjourRecord)

#endif

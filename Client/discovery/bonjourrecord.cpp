/*
 * Builds a record from the UTF-8 strings of a DNS-SD reply, and treats two records as equal only
 * when name, type and domain all match.
 */
#include "bonjourrecord.h"

BonjourRecord::BonjourRecord(const char *name, const char *regType, const char *domain)
    : serviceName(QString::fromUtf8(name)),
      registeredType(QString::fromUtf8(regType)),
      replyDomain(QString::fromUtf8(domain))
{
}

bool BonjourRecord::operator==(const BonjourRecord &other) const
{
    return serviceName == other.serviceName && registeredType == other.registeredType
        && replyDomain == other.replyDomain;
}

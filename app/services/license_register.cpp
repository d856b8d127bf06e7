#include "services/license_register.h"

namespace orvanta {

LicenseRegister& LicenseRegister::shared()
{
    static LicenseRegister instance;
    return instance;
}

void LicenseRegister::add(Collector collector)
{
    m_collectors.append(std::move(collector));
}

QList<LicenseEntry> LicenseRegister::entries() const
{
    QList<LicenseEntry> all;
    for (const Collector& collector : m_collectors)
        all += collector();
    return all;
}

} // namespace orvanta

// SMTPAddressToEmailName on any text: the first line is the address, the rest the given name.
#include <cstdint>
#include <cstdlib>

#include "records/TextFile.h"
#include "processing/AddressRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = bytes.indexOf('\n');
    const QString originalAddress = decodeLine(nl < 0 ? bytes : bytes.left(nl));
    const QString originalName = nl < 0 ? QString() : decodeLine(bytes.mid(nl + 1));
    QString address = originalAddress, name = originalName;
    SMTPAddressToEmailName(address, name);
    // A cleaned name never holds an address.
    if (name.contains(QLatin1Char('@'))) std::abort();
    if (!originalAddress.contains(QLatin1Char('<'))) {
        if (address != originalAddress) std::abort();
    } else if (address.contains(QLatin1Char('>')) || address.size() > originalAddress.size()) {
        std::abort();
    }
    return 0;
}

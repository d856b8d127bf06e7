// Built with -fno-rtti (tests/app/CMakeLists.txt).
#include "object_without_type_info.h"

#include <QObject>

namespace orvanta::test {

namespace {

class WithoutTypeInfo : public QObject {
public:
    using QObject::QObject;
    // Forwards unchanged, so the object behaves as a plain QObject; what sets it apart is a vtable
    // built without type information.
    bool event(QEvent* event) override { return QObject::event(event); }
};

} // namespace

// A non-null parent owns the object and deletes it; otherwise the caller must.
QObject* newObjectWithoutTypeInfo(QObject* parent)
{
    return new WithoutTypeInfo(parent);
}

} // namespace orvanta::test

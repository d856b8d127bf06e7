#pragma once

class QObject;

namespace orvanta::test {

// An object of a class built without type information, as the web engine's own classes are:
// dynamic_cast cannot read it, and fails on it.
QObject* newObjectWithoutTypeInfo(QObject* parent);

} // namespace orvanta::test

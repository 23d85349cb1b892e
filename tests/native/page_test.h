#pragma once

#include <QObject>

// What every test of a page shares: the service kept away (its address is a closed port, so the
// automatic update check and the notice page never reach anything real), dialogs answered only as
// the test scripts them (an unscripted dialog fails the test), and every scripted answer used by
// the end of each test. A test class derives from it and adds its own test functions; one that
// needs more set-up defines its own init() (or initTestCase()) and calls this one first.
class PageTest : public QObject {
    Q_OBJECT
protected slots:
    void initTestCase();
    void init();
    void cleanup();
};

#include "support/ModelWaits.h"

#include <QSignalSpy>

namespace tarnwick::test {

bool scanAndWait(AppModel& model) {
    QSignalSpy done(&model, &AppModel::scanFinished);
    model.scan();
    return done.isEmpty() && done.wait(kWaitMs);
}

bool cleanAndWait(AppModel& model) {
    QSignalSpy done(&model, &AppModel::cleanFinished);
    model.cleanSelected();
    return done.isEmpty() && done.wait(kWaitMs);
}

}  // namespace tarnwick::test

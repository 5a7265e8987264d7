// The updater: started by the client at hand-over in the program folder, with the client's process ID
// and the descriptor on which it confirms that it runs.
#include "common/Global.h"
#include "service/Updater.h"

int main(int argc, char** argv) {
    kavo::LogEnabled = true;
    return kavo::RunUpdater(kavo::GetAppPath(), kavo::ParseUpdaterArguments(argc, argv));
}

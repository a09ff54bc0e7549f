#include "address_db.h"

namespace veltrap {

void ExportDB() {}

}  // namespace veltrap

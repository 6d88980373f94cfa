#pragma once
// GDI+ is started by the first plug-in instance and shut down with the last one.

namespace quorvane::tray {

void acquireGdiplus();
void releaseGdiplus();

} // namespace quorvane::tray

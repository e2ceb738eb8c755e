@echo off
rem Installs nothing and writes the smallest uninstall log: whatever the check finds here is the
rem check's own noise.
if not exist %2\tarnwick mkdir %2\tarnwick
echo [App]> %2\tarnwick\Empty.del
echo Name=Empty>> %2\tarnwick\Empty.del

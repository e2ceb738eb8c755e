@echo off
rem Forgets the install root and the uninstall log altogether.
echo Nothing to install.

// Placeholder until the installer lands.
#pragma once

// The icon a message box shows. The engine asks for one through its host,
// and the window's message boxes draw it.
#pragma once

enum class MessageIcon { None, Critical };

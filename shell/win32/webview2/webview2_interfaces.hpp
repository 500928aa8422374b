// The WebView2 interfaces the shell implements itself, each with the IID the SDK gives it.
#pragma once

#include <WebView2.h>

#include "shell/win32/com_object.hpp"

// In win32, not webview2: each line specialises win32::ComInterface, which only that template's
// own namespace may do.
namespace dornavik::shell::win32 {

DORNAVIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions);
DORNAVIK_COM_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2NavigationStartingEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2ProcessFailedEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2LaunchingExternalUriSchemeEventHandler);
DORNAVIK_COM_INTERFACE(ICoreWebView2ServerCertificateErrorDetectedEventHandler);

}  // namespace dornavik::shell::win32

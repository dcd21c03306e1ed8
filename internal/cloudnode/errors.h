// The cloud node's error values, compared by identity (base::Is). Their texts are internal: the
// binding endpoints (routes.h) answer each with a fixed message of their own, and a cloud's own
// error text only ever reaches the error's text.
//
// Where an operation adds a cause, the error's text is "<text>: <cause>" and only the value below
// stays reachable, not the cause.
#pragma once

#include "internal/base/error.h"

namespace velmar::cloudnode {

extern const base::Error ErrInvalidServerURL;      // "云端 Server 地址无效"
extern const base::Error ErrInvalidCompanyName;    // "公司名称无效"
extern const base::Error ErrNodeAlreadyConnected;  // "当前节点已经连接云端"
extern const base::Error ErrNodeNotConnected;      // "当前节点尚未连接云端"
extern const base::Error ErrNoPendingBinding;      // "当前没有等待确认的绑定"
extern const base::Error ErrBindingExpired;        // "节点绑定已经过期"
extern const base::Error ErrCloudUnavailable;      // "暂时无法连接云端 Server"
extern const base::Error ErrCloudRejected;         // "云端 Server 拒绝了节点绑定"
extern const base::Error ErrCredentialStorage;     // "节点凭据保存失败"
extern const base::Error ErrRelayProtocol;         // "云端中继协议无效"
// The cloud refused the account's refresh token and the account was signed out locally.
extern const base::Error ErrAccountLoginExpired;   // "在线登录已过期"
// The cloud refused the event stream's access token (401); a refresh may help.
extern const base::Error ErrAccountEventsExpired;  // "在线事件流登录已过期"

// The credential file does not exist (the node is not bound); its text names the file.
extern const base::Error ErrCredentialFileNotFound;

// sentinel with the cause's text appended ("<sentinel>: <cause>"), keeping only the sentinel.
base::Error WithCause(const base::Error& sentinel, const base::Error& cause);

}  // namespace velmar::cloudnode

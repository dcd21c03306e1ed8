#include "internal/cloudnode/errors.h"

namespace velmar::cloudnode {

using base::ErrorKind;

const base::Error ErrInvalidServerURL = base::Error::Sentinel("云端 Server 地址无效", ErrorKind::kUnavailable);
const base::Error ErrInvalidCompanyName = base::Error::Sentinel("公司名称无效", ErrorKind::kInvalidArgument);
const base::Error ErrNodeAlreadyConnected = base::Error::Sentinel("当前节点已经连接云端", ErrorKind::kConflict);
const base::Error ErrNodeNotConnected = base::Error::Sentinel("当前节点尚未连接云端", ErrorKind::kConflict);
const base::Error ErrNoPendingBinding = base::Error::Sentinel("当前没有等待确认的绑定", ErrorKind::kConflict);
const base::Error ErrBindingExpired = base::Error::Sentinel("节点绑定已经过期", ErrorKind::kFailedPrecondition);
const base::Error ErrCloudUnavailable = base::Error::Sentinel("暂时无法连接云端 Server", ErrorKind::kUnavailable);
const base::Error ErrCloudRejected = base::Error::Sentinel("云端 Server 拒绝了节点绑定", ErrorKind::kUnavailable);
const base::Error ErrCredentialStorage = base::Error::Sentinel("节点凭据保存失败", ErrorKind::kInternal);
const base::Error ErrRelayProtocol = base::Error::Sentinel("云端中继协议无效", ErrorKind::kUnavailable);
const base::Error ErrAccountLoginExpired = base::Error::Sentinel("在线登录已过期", ErrorKind::kUnauthenticated);
const base::Error ErrAccountEventsExpired = base::Error::Sentinel("在线事件流登录已过期", ErrorKind::kUnauthenticated);
const base::Error ErrCredentialFileNotFound =
    base::Error::Sentinel("no such file or directory", ErrorKind::kNotFound);

base::Error WithCause(const base::Error& sentinel, const base::Error& cause) {
  return base::Error::WrapWithText(sentinel.Text() + ": " + cause.Text(), sentinel);
}

}  // namespace velmar::cloudnode

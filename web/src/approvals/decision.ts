// How a decided tool permission request reads in the handled list.
import type { PermissionRecord } from '../api/types';

export function decisionLabel(record: Pick<PermissionRecord, 'status' | 'grantedScope' | 'reason'>): string {
  switch (record.status) {
    case 'approved':
      return record.grantedScope === 'run' ? '已批准（当前 Run）' : '已批准（仅本次）';
    case 'rejected':
      return record.reason ? `已拒绝：${record.reason}` : '已拒绝';
    case 'cancelled':
      return record.reason ? `已取消：${record.reason}` : '已取消';
    default:
      return record.status;
  }
}
